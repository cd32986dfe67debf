// The queue panel's library picker and drag reorder, over the simulated back end.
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

const LIBRARY = [
  { id: 1, path: '/music/rock/anthem.mp3', title: 'Anthem', artist: 'Band', album: 'Loud', genresJson: '["Rock"]', durationSecs: 200 },
  { id: 2, path: '/music/jazz/blue.mp3', title: 'Blue', artist: 'Trio', album: 'Night', genresJson: '["Jazz"]', durationSecs: 300 },
  { id: 3, path: '/music/rock/drive.mp3', title: 'Drive', artist: 'Crew', album: null, genresJson: '["Rock"]', durationSecs: 180 }
];
const TRACKS = Object.fromEntries(LIBRARY.map((t) => [t.path, { duration: t.durationSecs, title: t.title, artist: t.artist }]));

async function openStudio(page: Page, config: Record<string, unknown>) {
  await page.addInitScript((c) => ((window as unknown as { __VELKO_FAKE_CONFIG__: unknown }).__VELKO_FAKE_CONFIG__ = c), config);
  await page.addInitScript({ content: fakeEngine });
  await page.goto('/');
  await expect(page.getByTestId('studio')).toBeVisible();
}

type Fake = { calls: { name: string; args: Record<string, unknown> }[]; queue: { entry: { path?: string; title?: string } }[] };
const callsOf = (page: Page, name: string) => page.evaluate((n) => (window as unknown as { __fake: Fake }).__fake.calls.filter((c) => c.name === n).map((c) => c.args), name);

const openPicker = async (page: Page) => {
  await page.getByRole('button', { name: 'Add Tracks' }).click();
  await page.getByRole('button', { name: /Content Library/ }).click();
  await expect(page.getByTestId('library-picker')).toBeVisible();
};

test('the library picker filters by genre and search and inserts the selection in library order', async ({ page }) => {
  await openStudio(page, { tracks: TRACKS, fixed: { get_library_tracks: LIBRARY, get_library_genres: ['Jazz', 'Rock'] } });
  await openPicker(page);
  const rows = page.getByTestId('library-picker-row');
  await expect(rows).toHaveCount(3);
  expect(await callsOf(page, 'get_library_tracks')).toEqual([{ filter: { query: null, genre: null, sort: 'title', limit: 5000, offset: 0 } }]);

  const genre = page.getByTestId('library-picker-genre');
  const genreMenu = page.getByRole('listbox', { name: 'Genre' });
  await expect(genre).toHaveText(/All Genres/);
  await genre.click();
  await expect(genreMenu.getByRole('option', { name: 'All Genres' })).toHaveAttribute('aria-selected', 'true');
  // Escape closes the menu, not the picker.
  await page.keyboard.press('Escape');
  await expect(genreMenu).toBeHidden();
  await expect(page.getByTestId('library-picker')).toBeVisible();
  await genre.click();
  await genreMenu.getByRole('option', { name: 'Rock' }).click();
  await expect(genre).toHaveText(/Rock/);
  await expect(rows).toHaveCount(2);
  await page.getByTestId('library-picker-search').fill('dri');
  await expect(rows).toHaveText([/Drive/]);
  await page.getByTestId('library-picker-search').fill('');
  await genre.click();
  await genreMenu.getByRole('option', { name: 'All Genres' }).click();
  await expect(rows).toHaveCount(3);

  await expect(page.getByRole('button', { name: 'Insert Selected' })).toBeDisabled();
  await rows.filter({ hasText: 'Drive' }).click();
  await rows.filter({ hasText: 'Anthem' }).focus();
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('library-picker-count')).toHaveText('3 tracks · 2 selected');
  await expect(page.getByTestId('library-picker-footer')).toHaveText('2 tracks selected');
  await page.getByRole('button', { name: 'Insert (2)' }).click();

  await expect(page.getByTestId('library-picker')).toBeHidden();
  await expect(page.getByTestId('queue-row')).toHaveText([/Anthem/, /Drive/]);
  await expect(page.getByTestId('queue-summary')).toHaveText('2 Tracks Loaded • 6:20');
  await expect.poll(async () => (await callsOf(page, 'queue_push')).length).toBe(2);

  // Reopened, the library is asked for again; Escape closes it with nothing added.
  await openPicker(page);
  await expect.poll(async () => (await callsOf(page, 'get_library_tracks')).length).toBe(2);
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('library-picker')).toBeHidden();
  await expect(page.getByTestId('queue-row')).toHaveCount(2);
});

test('dragging a row reorders the whole queue, also within a search', async ({ page }) => {
  await openStudio(page, { tracks: TRACKS, fixed: { get_library_tracks: LIBRARY, get_library_genres: [] } });
  await openPicker(page);
  await page.getByRole('button', { name: 'Select all (3)' }).click();
  await page.getByRole('button', { name: 'Insert (3)' }).click();
  const rows = page.getByTestId('queue-row');
  await expect(rows).toHaveText([/Anthem/, /Blue/, /Drive/]);

  await rows.nth(2).dragTo(rows.nth(0));
  await expect(rows).toHaveText([/Drive/, /Anthem/, /Blue/]);
  expect(await callsOf(page, 'queue_reorder')).toEqual([{ from: 2, to: 0 }]);

  // "b" shows Anthem (by Band) and Blue, rows 1 and 2 of the queue; Blue goes onto Anthem.
  await page.getByTestId('queue-search').fill('b');
  await expect(rows).toHaveText([/Anthem/, /Blue/]);
  await rows.nth(1).dragTo(rows.nth(0));
  await page.getByTestId('queue-search').fill('');
  await expect(rows).toHaveText([/Drive/, /Blue/, /Anthem/]);
  expect(await callsOf(page, 'queue_reorder')).toEqual([
    { from: 2, to: 0 },
    { from: 2, to: 1 }
  ]);
  // The queue as the back end holds it follows.
  await expect
    .poll(() => page.evaluate(() => (window as unknown as { __fake: Fake }).__fake.queue.map((q) => q.entry.path)))
    .toEqual(['/music/rock/drive.mp3', '/music/jazz/blue.mp3', '/music/rock/anthem.mp3']);
});

test("clearing the queue asks in the page's own box, never the browser's", async ({ page }) => {
  await openStudio(page, { tracks: TRACKS, pick: LIBRARY.map((t) => t.path) });
  const native: string[] = [];
  page.on('dialog', (d) => void d.dismiss().then(() => native.push(d.message())));
  await page.getByRole('button', { name: 'Add Tracks' }).click();
  await page.getByRole('button', { name: /Local File/ }).click();
  await expect(page.getByTestId('queue-row')).toHaveCount(3);
  await page.getByRole('button', { name: 'Clear Queue' }).click();
  const asked = page.getByRole('alertdialog');
  await expect(asked).toHaveText(/Clear entire queue\?/);
  await asked.getByRole('button', { name: 'Cancel' }).click();
  await expect(page.getByTestId('queue-row')).toHaveCount(3);
  await page.getByRole('button', { name: 'Clear Queue' }).click();
  await asked.getByRole('button', { name: 'Clear' }).click();
  await expect(page.getByTestId('queue-row')).toHaveCount(0);
  expect(await callsOf(page, 'queue_clear')).toEqual([{}]);
  expect(native).toEqual([]);
});
