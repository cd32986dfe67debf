// The back-office screens on the simulated back end: the programming calendar,
// the outputs editor and the settings views, with the page's clock at 10:02.
import { expect, test, type Page } from '@playwright/test';
import { buildSync } from 'esbuild';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const fakeEngine = buildSync({
  entryPoints: [fileURLToPath(new URL('./fake_engine_entry.ts', import.meta.url))],
  bundle: true,
  write: false,
  format: 'iife',
  platform: 'browser'
}).outputFiles[0].text;

test.use({ timezoneId: 'UTC' });

type Fake = { calls: { name: string; args: Record<string, unknown> }[] };
const callsOf = (page: Page, name: string) =>
  page.evaluate((n) => (window as unknown as { __fake: Fake }).__fake.calls.filter((c) => c.name === n).map((c) => c.args), name);

async function openStudio(page: Page, backOffice: Record<string, unknown> = {}) {
  await page.clock.setFixedTime(new Date(Date.UTC(2026, 2, 10, 10, 2)));
  await page.addInitScript((c) => ((window as unknown as { __VELKO_FAKE_CONFIG__: unknown }).__VELKO_FAKE_CONFIG__ = c), { backOffice });
  await page.addInitScript({ content: fakeEngine });
  await page.goto('/');
  await expect(page.getByTestId('studio')).toBeVisible();
}

// Clicks a day row at a minute of the day, scrolling the timeline so the point shows.
async function clickRowAt(page: Page, day: string, minute: number, ppm = 2) {
  const x = minute * ppm;
  await page.getByTestId('timeline').evaluate((el, left) => (el.scrollLeft = Math.max(0, left - 200)), x);
  const box = (await page.getByTestId(`track-${day}`).boundingBox())!;
  await page.mouse.click(box.x + x, box.y + box.height / 2);
}

test.describe('programming calendar', () => {
  test('a click on today at 09:00 opens quick add at 10:10, and Add stores a "blk-" block', async ({ page }) => {
    await openStudio(page);
    await page.getByRole('button', { name: 'Programming' }).click();
    await expect(page.getByTestId('row-2026-03-10')).toBeVisible();
    await clickRowAt(page, '2026-03-10', 9 * 60);
    await expect(page.getByTestId('quick-add-start')).toHaveValue('10:10');
    await page.getByTestId('quick-add-label').fill('Morning Jingle');
    await page.getByRole('button', { name: 'Add Block' }).last().click();
    await expect(page.getByTestId('quick-add')).toBeHidden();
    const [added] = await callsOf(page, 'add_schedule_block');
    expect(added.block).toMatchObject({ date: '2026-03-10', startMinute: 610, durationMinutes: 30, label: 'Morning Jingle', blockType: 'file', locked: false });
    expect((added.block as { id: string }).id).toMatch(/^blk-\d+$/);
    await expect(page.getByTestId('block')).toHaveCount(1);
  });

  test('dragging a block one row down and 30 px right moves it a day later and 15 minutes on', async ({ page }) => {
    const block = { id: 'blk-1', date: '2026-03-12', label: 'News', blockType: 'live', startMinute: 720, durationMinutes: 60, locked: false };
    await openStudio(page, { blocks: [block] });
    await page.getByRole('button', { name: 'Programming' }).click();
    const el = page.locator('[data-block-id="blk-1"]');
    await page.getByTestId('timeline').evaluate((t) => (t.scrollLeft = 1300));
    await expect(el).toBeVisible();
    const box = (await el.boundingBox())!;
    const [x, y] = [box.x + 20, box.y + box.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 15, y + 26);
    await page.mouse.move(x + 30, y + 52);
    await page.mouse.up();
    await expect.poll(() => callsOf(page, 'update_schedule_block')).toHaveLength(1);
    const [update] = await callsOf(page, 'update_schedule_block');
    expect(update.block).toMatchObject({ id: 'blk-1', date: '2026-03-13', startMinute: 735, durationMinutes: 60 });
  });

  test('deleting a block asks first', async ({ page }) => {
    const block = { id: 'blk-2', date: '2026-03-12', label: 'Talk', blockType: 'file', startMinute: 720, durationMinutes: 30, locked: false };
    await openStudio(page, { blocks: [block] });
    await page.getByRole('button', { name: 'Programming' }).click();
    await page.getByTestId('timeline').evaluate((t) => (t.scrollLeft = 1300));
    await page.locator('[data-block-id="blk-2"]').click();
    await page.getByTitle('Delete block').click();
    await expect(page.getByTestId('confirm-dialog')).toContainText('Delete the block "Talk"');
    await page.getByRole('button', { name: 'Cancel' }).click();
    expect(await callsOf(page, 'delete_schedule_block')).toEqual([]);
    await page.getByTitle('Delete block').click();
    await page.getByRole('button', { name: 'Delete Block' }).click();
    await expect.poll(() => callsOf(page, 'delete_schedule_block')).toEqual([{ id: 'blk-2' }]);
  });
});

test.describe('outputs editor', () => {
  const openOutputs = async (page: Page) => {
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await expect(page.getByTestId('outputs-panel')).toBeVisible();
  };

  test('a new Icecast output with an empty host is not saved and shows why', async ({ page }) => {
    await openStudio(page);
    await openOutputs(page);
    await page.getByRole('button', { name: 'Add Output' }).click();
    await page.getByTestId('add-output-confirm').click();
    await expect(page.getByTestId('output-editor')).toBeVisible();
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await expect(page.getByTestId('editor-error')).toContainText('Host address is required (e.g. stream.example.com).');
    expect(await callsOf(page, 'configure_broadcast')).toEqual([]);
  });

  test('an endpoint another enabled output uses is refused; a good edit is saved', async ({ page }) => {
    const ice = { output_type: 'icecast', enabled: true, host: 'radio.local', port: 8000, codec: 'mp3', codec_bitrate_kbps: 128 };
    await openStudio(page, { outputs: [{ ...ice, id: 'o1', label: 'Main', mount: '/live.mp3' }, { ...ice, id: 'o2', label: 'Backup', mount: '/backup.mp3' }] });
    await openOutputs(page);
    await expect(page.getByTestId('output-row')).toHaveCount(2);
    await page.getByTestId('output-configure').nth(1).click();
    await page.getByTestId('output-mount').fill('LIVE.mp3');
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await expect(page.getByTestId('editor-error')).toContainText('Another enabled output ("Main") already uses endpoint radio.local:8000/LIVE.mp3.');
    expect(await callsOf(page, 'configure_broadcast')).toEqual([]);
    await page.getByTestId('output-mount').fill('/second.mp3');
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await expect(page.getByTestId('output-editor')).toBeHidden();
    const [saved] = await callsOf(page, 'configure_broadcast');
    expect((saved.config as { outputs: { mount: string }[] }).outputs.map((o) => o.mount)).toEqual(['/live.mp3', '/second.mp3']);
  });
});

test.describe('settings', () => {
  test('a burst of transition edits is saved once, with the last value', async ({ page }) => {
    await openStudio(page);
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await page.getByRole('button', { name: /^Crossfade/ }).click();
    for (const label of ['1.0s', '2.5s', '4.0s', '6.0s']) await page.getByRole('button', { name: label, exact: true }).click();
    await expect(page.getByTestId('preset-badge')).toHaveText('Custom Tuning');
    await expect.poll(() => callsOf(page, 'save_settings')).toHaveLength(1);
    const [save] = await callsOf(page, 'save_settings');
    expect(save.s).toMatchObject({ crossfadeDurationMs: 6000, crossfadeDurationToAms: 6000, crossfadeDurationToBms: 6000, crossfadePreset: 'custom' });
  });

  test('the MIDI view is reachable and sends mappings in the command form', async ({ page }) => {
    await openStudio(page);
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await page.getByRole('button', { name: /^MIDI Control/ }).click();
    await page.getByTestId('midi-panel').getByRole('button', { name: 'Add Mapping' }).click();
    await expect.poll(() => callsOf(page, 'add_midi_mapping')).toEqual([{ source: { channel: 1, msg_type: 'cc', number: 0 }, target: { type: 'master_volume' } }]);
    await expect(page.getByRole('cell', { name: 'Master Volume' })).toBeVisible();
  });
});

test.describe('playout log', () => {
  const playout = [
    { timestamp_utc: '2026-03-09T08:00:00.000Z', title: 'Early', artist: 'A', album: 'X', duration_secs: 61, deck: 'A' },
    { timestamp_utc: '2026-03-10T23:30:00.000Z', title: 'Late', artist: 'B', album: '', duration_secs: 200, deck: 'mic' }
  ];

  test('the "To" day includes its evening, and the CSV export downloads the rows of the log', async ({ page }) => {
    await openStudio(page, { playout });
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await page.getByRole('button', { name: /^Playout Log/ }).click();
    await expect(page.getByTestId('playout-row')).toHaveCount(2);
    await page.getByTestId('playout-from').fill('2026-03-10');
    await page.getByTestId('playout-to').fill('2026-03-10');
    await expect(page.getByTestId('playout-row')).toHaveCount(1);
    await expect(page.getByTestId('playout-row')).toContainText('Live Host');
    const last = (await callsOf(page, 'get_playout_log')).at(-1)!;
    expect(last).toEqual({ stationId: 'local', limit: 200, startDate: '2026-03-10T00:00:00.000Z', endDate: '2026-03-10T23:59:59.999Z' });

    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export Compliance CSV' }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('playout_compliance_Local_Studio_2026-03-10.csv');
    const rows = readFileSync((await file.path())!, 'utf8').trim().split('\n');
    expect(rows.slice(1).map((r) => r.split(',')[2])).toEqual(['Early', 'Late']);
  });
});
