// Files and folders dragged from the desktop onto the library: the shell reports
// the drag as "window-drag-drop" with full paths, and the page files them under
// the category row they were dropped on.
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

type Fake = { calls: { name: string; args: Record<string, unknown> }[]; emit(event: string, payload: unknown): void };
const callsOf = (page: Page, name: string) => page.evaluate((n) => (window as unknown as { __fake: Fake }).__fake.calls.filter((c) => c.name === n).map((c) => c.args), name);
const shellDrag = (page: Page, payload: { type: string; position: { x: number; y: number }; paths: string[]; folders?: string[] }) =>
  page.evaluate((p) => (window as unknown as { __fake: Fake }).__fake.emit('window-drag-drop', p), payload);

async function centre(page: Page, name: string) {
  const box = (await page.getByTestId('category-row').filter({ hasText: name }).boundingBox())!;
  return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
}

test('a desktop drop on a category row files its folders and audio under it and scans them', async ({ page }) => {
  await page.addInitScript((c) => ((window as unknown as { __VELKO_FAKE_CONFIG__: unknown }).__VELKO_FAKE_CONFIG__ = c), { library: { scanFiles: [] } });
  await page.addInitScript({ content: fakeEngine });
  await page.goto('/');
  await expect(page.getByTestId('studio')).toBeVisible();
  await page.getByRole('button', { name: 'Library', exact: true }).click();
  await expect(page.getByTestId('category-row')).toHaveCount(5);
  const effects = await centre(page, 'Sound Effects');

  await shellDrag(page, { type: 'over', position: effects, paths: [] });
  await expect(page.getByText('Drop Audio Files or Folders Here')).toBeVisible();
  await expect(page.getByText('Uploading to Sound Effects')).toBeVisible();
  await shellDrag(page, { type: 'leave', position: { x: 0, y: 0 }, paths: [] });
  await expect(page.getByText('Drop Audio Files or Folders Here')).toBeHidden();
  expect(await callsOf(page, 'scan_paths')).toEqual([]);

  // The shell says which paths are folders: one whose name holds a dot is still a folder,
  // and a file that is not audio stays out.
  const dropped = ['/home/jane.doe', '/home/jane.doe/notes.txt', '/home/jane.doe/sting.MP3', '/home/jane.doe/sting.MP3'];
  await shellDrag(page, { type: 'over', position: effects, paths: [] });
  await shellDrag(page, { type: 'drop', position: effects, paths: dropped, folders: ['/home/jane.doe'] });
  await expect(page.getByText('Drop Audio Files or Folders Here')).toBeHidden();
  await expect.poll(() => callsOf(page, 'scan_paths')).toEqual([{ paths: ['/home/jane.doe', '/home/jane.doe/sting.MP3'] }]);
  await expect(page.getByTestId('category-row').filter({ hasText: 'Sound Effects' })).toHaveClass(/bg-white\/15/);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('velko-library-folders') ?? '[]') as { id: string; paths: string[] }[]);
  expect(stored.find((c) => c.id === 'f2')?.paths).toEqual(['/home/jane.doe', '/home/jane.doe/sting.MP3']);

  // A drop that misses every row goes to the selected category.
  await shellDrag(page, { type: 'drop', position: { x: 5, y: 5 }, paths: ['/srv/ads'], folders: ['/srv/ads'] });
  await expect.poll(async () => (await callsOf(page, 'scan_paths')).length).toBe(2);
  expect((await callsOf(page, 'scan_paths'))[1]).toEqual({ paths: ['/srv/ads'] });
});
