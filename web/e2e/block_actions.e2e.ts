// What the programming calendar's blocks act on, on the simulated back end: a
// track browsed from the library, a playlist block queued, a file block loaded
// to a deck the page heard nothing about; and an output deleted (never while live).
import { expect, test, type Page } from '@playwright/test';
import { buildSync } from 'esbuild';
import { fileURLToPath } from 'node:url';
import { choose, dropDown } from './drop_down';

const fakeEngine = buildSync({
  entryPoints: [fileURLToPath(new URL('./fake_engine_entry.ts', import.meta.url))],
  bundle: true,
  write: false,
  format: 'iife',
  platform: 'browser'
}).outputFiles[0].text;

test.use({ timezoneId: 'UTC' });

const FILES = ['/music/set/one.wav', '/music/set/two.wav', '/music/set/three.wav'];
const DECK_TRACKS = Object.fromEntries(FILES.map((p, i) => [p, { duration: 40 + i, title: p.split('/').pop()!.replace('.wav', '') }]));
const LIBRARY = FILES.map((path, i) => ({ path, title: ['One', 'Two', 'Three'][i], artist: 'Band', durationSecs: 150 + i * 60 }));

type Fake = { calls: { name: string; args: Record<string, unknown> }[]; invoke(n: string, a: object): Promise<unknown> };
const callsOf = (page: Page, name: string) => page.evaluate((n) => (window as unknown as { __fake: Fake }).__fake.calls.filter((c) => c.name === n).map((c) => c.args), name);
const engine = (page: Page, name: string, args: object) => page.evaluate(([n, a]) => (window as unknown as { __fake: Fake }).__fake.invoke(n as string, a as object), [name, args] as const);

async function openStudio(page: Page, config: Record<string, unknown>) {
  await page.clock.setFixedTime(new Date(Date.UTC(2026, 2, 10, 10, 2)));
  await page.addInitScript((c) => ((window as unknown as { __VELKO_FAKE_CONFIG__: unknown }).__VELKO_FAKE_CONFIG__ = c), config);
  await page.addInitScript({ content: fakeEngine });
  await page.goto('/');
  await expect(page.getByTestId('studio')).toBeVisible();
  await expect.poll(async () => (await callsOf(page, 'queue_snapshot')).length).toBeGreaterThan(0);
}

async function openQuickAdd(page: Page) {
  await page.getByRole('button', { name: 'Programming' }).click();
  await expect(page.getByTestId('row-2026-03-10')).toBeVisible();
  const x = 9 * 60 * 2;
  await page.getByTestId('timeline').evaluate((el, left) => (el.scrollLeft = Math.max(0, left - 200)), x);
  const box = (await page.getByTestId('track-2026-03-10').boundingBox())!;
  await page.mouse.click(box.x + x, box.y + box.height / 2);
  await expect(page.getByTestId('quick-add')).toBeVisible();
}

const addedBlock = async (page: Page) => ((await callsOf(page, 'add_schedule_block'))[0]?.block ?? null) as Record<string, unknown> | null;

test('"Browse Library…" takes the picked track, its library id and its length into the block', async ({ page }) => {
  await openStudio(page, { backOffice: {}, library: { tracks: LIBRARY } });
  await openQuickAdd(page);
  await page.getByRole('button', { name: 'Browse Library…' }).click();
  const rows = page.getByTestId('library-picker-row');
  await expect(rows).toHaveCount(3);
  await rows.filter({ hasText: 'Two' }).click();
  await page.getByRole('button', { name: /^Insert/ }).click();
  await expect(page.getByTestId('library-picker')).toBeHidden();
  await expect(page.getByTestId('quick-add-label')).toHaveValue('Two');
  await page.getByTestId('quick-add').getByRole('button', { name: 'Add Block' }).click();
  await expect.poll(() => addedBlock(page)).not.toBeNull();
  // 210 s rounds to 4 minutes; the library gave the row id 2.
  expect(await addedBlock(page)).toMatchObject({ blockType: 'file', label: 'Two', path: '/music/set/two.wav', fileId: '2', artist: 'Band', durationMinutes: 4 });
});

test('a playlist block\'s "Queue" puts the playlist\'s tracks at the end of the live queue', async ({ page }) => {
  const entries = LIBRARY.map(({ path, title, durationSecs }) => ({ path, title, durationSecs }));
  await openStudio(page, { tracks: DECK_TRACKS, backOffice: {}, library: { tracks: LIBRARY, playlists: [{ name: 'Morning Mix', entries }] } });
  await openQuickAdd(page);
  await page.getByRole('button', { name: 'Playlist', exact: true }).click();
  const quickAdd = page.getByTestId('quick-add');
  await expect(dropDown(quickAdd, 'Select Playlist')).toHaveText(/— Select playlist —/);
  await choose(quickAdd, 'Select Playlist', 'Morning Mix');
  await expect(page.getByTestId('quick-add-label')).toHaveValue('Morning Mix');
  await quickAdd.getByRole('button', { name: 'Add Block' }).click();
  await expect(page.getByTestId('quick-add')).toBeHidden();
  await page.getByRole('button', { name: 'Queue', exact: true }).click();
  await page.getByRole('button', { name: 'Broadcast', exact: true }).click();
  await expect(page.getByTestId('queue-row')).toHaveCount(3);
  await expect.poll(async () => (await callsOf(page, 'queue_push')).map((a) => (a.entry as { path: string }).path)).toEqual(FILES);
});

test('"Load Deck" reads the decks from the engine: it asks before replacing and never touches the deck on air', async ({ page }) => {
  const block = { id: 'blk-9', date: '2026-03-12', label: 'Jingle', blockType: 'file', path: '/music/set/three.wav', startMinute: 720, durationMinutes: 5, locked: false };
  await openStudio(page, { tracks: DECK_TRACKS, backOffice: { blocks: [block] } });
  // Both decks were loaded before the programming workspace was ever opened.
  await engine(page, 'load_track', { deck: 'A', path: '/music/set/one.wav' });
  await engine(page, 'load_track', { deck: 'B', path: '/music/set/two.wav' });
  await page.getByRole('button', { name: 'Programming' }).click();
  await page.getByTestId('timeline').evaluate((t) => (t.scrollLeft = 1300));
  await page.locator('[data-block-id="blk-9"]').click();
  const loadsBefore = (await callsOf(page, 'load_track')).length;

  await page.getByRole('button', { name: 'Load Deck', exact: true }).click();
  await expect(page.getByTestId('confirm-dialog')).toContainText('Deck A holds a track');
  await page.getByRole('button', { name: 'Cancel' }).click();
  expect((await callsOf(page, 'load_track')).length).toBe(loadsBefore);

  // Deck A goes on air: the block may only replace deck B, and only on a yes.
  await engine(page, 'play_deck', { deck: 'A' });
  await page.getByRole('button', { name: 'Load Deck', exact: true }).click();
  await expect(page.getByTestId('confirm-dialog')).toContainText('Deck B holds a track');
  await page.getByRole('button', { name: 'Load Deck B' }).click();
  await expect.poll(async () => (await callsOf(page, 'load_track')).slice(loadsBefore)).toEqual([{ deck: 'B', path: '/music/set/three.wav' }]);
});

test('"Delete Output" removes the output and saves at once; a live output cannot be deleted', async ({ page }) => {
  const ice = { output_type: 'icecast', enabled: true, host: 'radio.local', port: 8000, codec: 'mp3', codec_bitrate_kbps: 128 };
  await openStudio(page, {
    backOffice: {
      outputs: [
        { ...ice, id: 'o1', label: 'Main', mount: '/live.mp3' },
        { ...ice, id: 'o2', label: 'Backup', mount: '/backup.mp3' }
      ]
    }
  });
  await page.getByRole('button', { name: 'Studio Settings' }).click();
  const rows = page.getByTestId('output-row');
  await expect(rows).toHaveCount(2);
  await rows.first().getByTestId('output-onair').click();
  await expect(rows.first()).toContainText('On Air');
  await rows.first().getByTestId('output-configure').click();
  await expect(page.getByTestId('output-editor').getByRole('button', { name: 'Delete Output' })).toBeDisabled();
  await page.getByTestId('output-editor').getByRole('button', { name: 'Close' }).click();
  const saves = (await callsOf(page, 'configure_broadcast')).length;

  await rows.nth(1).getByTestId('output-configure').click();
  await page.getByTestId('output-editor').getByRole('button', { name: 'Delete Output' }).click();
  await expect(rows).toHaveCount(1);
  await expect(page.getByTestId('output-editor')).toBeHidden();
  const sent = (await callsOf(page, 'configure_broadcast')).slice(saves);
  expect(sent.map((c) => (c.config as { outputs: { id: string }[] }).outputs.map((o) => o.id))).toEqual([['o1']]);
});
