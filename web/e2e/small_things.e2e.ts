// Small things an operator sees: what a label says when nothing is on air or no port
// is open, which device a view shows, and the spacing of titles.
import { expect, test, type Page } from '@playwright/test';
import { buildSync } from 'esbuild';
import { fileURLToPath } from 'node:url';

const fakeEngine = buildSync({
  entryPoints: [fileURLToPath(new URL('./fake_engine_entry.ts', import.meta.url))],
  bundle: true,
  write: false,
  format: 'iife',
  platform: 'browser'
}).outputFiles[0].text;

async function openStudio(page: Page, config: Record<string, unknown> = {}) {
  await page.addInitScript((c) => ((window as unknown as { __VELKO_FAKE_CONFIG__: unknown }).__VELKO_FAKE_CONFIG__ = c), config);
  await page.addInitScript({ content: fakeEngine });
  await page.goto('/');
  await expect(page.getByTestId('studio')).toBeVisible();
}

const settingsView = async (page: Page, name: RegExp) => {
  await page.getByRole('button', { name: 'Studio Settings' }).click();
  await page.getByRole('button', { name }).click();
};

test('the sleep switch claims no on-air state while nothing is on air', async ({ page }) => {
  await openStudio(page);
  await page.getByRole('button', { name: 'Studio Settings' }).click();
  await expect(page.getByRole('switch', { name: 'Toggle system sleep prevention during broadcast' })).toHaveAttribute('aria-checked', 'true');
  await expect(page.getByText('ACTIVE ON-AIR')).toHaveCount(0);
});

test('MIDI Learn with no port open says so instead of learning', async ({ page }) => {
  await openStudio(page);
  await settingsView(page, /^MIDI Control/);
  const panel = page.getByTestId('midi-panel');
  await panel.getByRole('button', { name: 'MIDI Learn' }).click();
  await expect(panel.getByRole('alert')).toHaveText('No MIDI port is open: connect a port above, then MIDI Learn.');
  await expect(panel.getByRole('button', { name: 'MIDI Learn' })).toBeVisible();
  await expect(panel.getByText('Learning…')).toHaveCount(0);
});

test('the monitor output shows the device the studio plays on before another is set', async ({ page }) => {
  await openStudio(page);
  await settingsView(page, /^Audio Monitoring/);
  await expect(page.getByTestId('mon-device')).toHaveText(/Simulated output/);
});

test('a queue row keeps the space between its title and artist', async ({ page }) => {
  await openStudio(page, {
    tracks: { '/m/midday.mp3': { duration: 200, title: 'Midday Hum', artist: 'Beta Crew' } },
    queue: [{ path: '/m/midday.mp3', title: 'Midday Hum', artist: 'Beta Crew', durationSecs: 200, softScore: 0 }]
  });
  await expect(page.getByTestId('queue-row')).toContainText('Midday Hum — Beta Crew');
});
