// A change the engine refuses is never shown as done: the operator gets a notice with
// the engine's reason, and the control shows the stored value again.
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

const READ_ONLY = 'attempt to write a readonly database';

// The studio on the simulated engine, which refuses the commands named in `refused`.
async function openStudio(page: Page, refused: string[], config: Record<string, unknown> = {}) {
  await page.clock.setFixedTime(new Date(Date.UTC(2026, 2, 10, 10, 2)));
  await page.addInitScript((c) => ((window as unknown as { __VELKO_FAKE_CONFIG__: unknown }).__VELKO_FAKE_CONFIG__ = c), config);
  await page.addInitScript({ content: fakeEngine });
  await page.addInitScript(
    ([names, reason]) => {
      const fake = (window as unknown as { __fake: { invoke(n: string, a: object): Promise<unknown> } }).__fake;
      const invoke = fake.invoke.bind(fake);
      fake.invoke = (n, a) => ((names as string[]).includes(n) ? Promise.reject(reason) : invoke(n, a));
    },
    [refused, READ_ONLY] as const
  );
  await page.goto('/');
  await expect(page.getByTestId('studio')).toBeVisible();
}

test.use({ timezoneId: 'UTC' });

const notices = (page: Page) => page.getByTestId('storage-notices').getByRole('alert');

test('a settings switch whose save is refused says so and shows the stored value again', async ({ page }) => {
  await openStudio(page, ['save_settings']);
  await page.getByRole('button', { name: 'Studio Settings' }).click();
  await page.getByRole('button', { name: /^Crossfade/ }).click();
  const gapKiller = page.getByRole('switch', { name: 'Smart Gap Killer' });
  await expect(gapKiller).toHaveAttribute('aria-checked', 'true');
  await gapKiller.click();
  await expect(gapKiller).toHaveAttribute('aria-checked', 'false');
  await expect(notices(page)).toHaveCount(1);
  await expect(notices(page).first()).toContainText(`Saving the settings failed: ${READ_ONLY}`);
  await expect(gapKiller).toHaveAttribute('aria-checked', 'true');
});

test('a schedule block whose delete is refused says so and stays on the calendar', async ({ page }) => {
  const block = { id: 'blk-2', date: '2026-03-12', label: 'Talk', blockType: 'file', startMinute: 720, durationMinutes: 30, locked: false };
  await openStudio(page, ['delete_schedule_block'], { backOffice: { blocks: [block] } });
  await page.getByRole('button', { name: 'Programming' }).click();
  await page.getByTestId('timeline').evaluate((t) => (t.scrollLeft = 1300));
  await page.locator('[data-block-id="blk-2"]').click();
  await page.getByTitle('Delete block').click();
  await page.getByTestId('confirm-dialog').getByRole('button', { name: 'Delete Block' }).click();
  await expect(notices(page).first()).toContainText(`Deleting the block failed: ${READ_ONLY}`);
  await expect(page.locator('[data-block-id="blk-2"]')).toHaveCount(1);
});

test('a queue row whose remove is refused says so and comes back', async ({ page }) => {
  const queue = ['One', 'Two'].map((title) => ({ path: `/music/${title.toLowerCase()}.wav`, title, durationSecs: 40, softScore: 0 }));
  await openStudio(page, ['queue_remove'], { queue });
  const rows = page.getByTestId('queue-row');
  await expect(rows).toHaveText([/One/, /Two/]);
  await rows.filter({ hasText: 'One' }).getByRole('button', { name: 'Remove' }).click();
  await expect(notices(page).first()).toContainText(`Removing from the queue failed: ${READ_ONLY}`);
  await expect(rows).toHaveText([/One/, /Two/]);
});
