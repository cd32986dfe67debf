// Every character the page draws is in the font it ships (Inter's subsets, embedded with
// the page): what it needs beyond them, icons above all, it draws as SVG. A machine
// without a colour emoji or a symbol font shows the studio as any other does.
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

// The code point ranges of the font faces the page's stylesheet loads.
const fontCss = readFileSync(fileURLToPath(new URL('../node_modules/@fontsource-variable/inter/index.css', import.meta.url)), 'utf8');
const RANGES = [...fontCss.matchAll(/unicode-range:\s*([^;]+);/g)].flatMap((m) =>
  m[1].split(',').map((r) => {
    const [lo, hi] = r.trim().replace(/^U\+/i, '').split('-');
    return [parseInt(lo, 16), parseInt(hi ?? lo, 16)] as [number, number];
  })
);

// The characters on screen that the shipped font has no glyph for, with where they are.
async function strayGlyphs(page: Page, ranges: [number, number][]) {
  return page.evaluate((r) => {
    const covered = (c: number) => c < 0x20 || r.some(([lo, hi]) => c >= lo && c <= hi);
    const out = new Set<string>();
    const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      const el = n.parentElement;
      if (!el || !el.checkVisibility()) continue;
      for (const ch of n.textContent ?? '') if (!covered(ch.codePointAt(0)!)) out.add(`${ch} in "${(n.textContent ?? '').trim().slice(0, 40)}"`);
    }
    return [...out];
  }, ranges);
}

const TRACKS = { '/music/one.wav': { duration: 40, title: 'One', artist: 'Band' } };

test('the studio draws nothing its own font has no glyph for, in any workspace', async ({ page }) => {
  expect(RANGES.length).toBeGreaterThan(5);
  await page.addInitScript((c) => ((window as unknown as { __VELKO_FAKE_CONFIG__: unknown }).__VELKO_FAKE_CONFIG__ = c), {
    tracks: TRACKS,
    pick: Object.keys(TRACKS),
    panels: {
      micSlots: [{ slotKey: 'mic1', label: 'Host', slotType: 'stream', url: 'http://radio.example/live', gain: 0.8, sortOrder: 0 }],
      pads: [{ title: 'Intro', duration: 3, filePath: '/music/intro.wav' }]
    },
    backOffice: { outputs: [{ id: 'o1', label: 'Main', output_type: 'icecast', enabled: true, host: 'radio.local', port: 8000, mount: '/live.mp3' }] },
    library: {
      tracks: [{ path: '/music/one.wav', title: 'One', artist: 'Band', durationSecs: 40, genresJson: '["Rock"]' }],
      playlists: [
        {
          name: 'Set',
          entries: [
            { path: '/music/one.wav', title: 'One', durationSecs: 40 },
            { path: '/music/one.wav', title: 'One', durationSecs: 40 }
          ]
        }
      ]
    }
  });
  await page.addInitScript({ content: fakeEngine });
  await page.goto('/');
  await expect(page.getByTestId('studio')).toBeVisible();
  await page.getByRole('button', { name: 'Add Tracks' }).click();
  await page.getByRole('button', { name: /Local File/ }).click();
  await expect(page.getByTestId('queue-row')).toHaveCount(1);
  const seen: string[] = [...(await strayGlyphs(page, RANGES))];
  for (const workspace of ['Library', 'Playlists', 'Programming']) {
    await page.getByRole('button', { name: workspace, exact: true }).click();
    await page.waitForLoadState('networkidle');
    if (workspace === 'Playlists') await page.getByTestId('playlist-item').first().click();
    seen.push(...(await strayGlyphs(page, RANGES)));
  }
  await page.getByRole('button', { name: 'Studio Settings' }).click();
  for (const view of await page.getByTestId('settings-workspace').locator('nav button').all()) {
    await view.click();
    seen.push(...(await strayGlyphs(page, RANGES)));
  }
  await page.keyboard.press('Control+/');
  seen.push(...(await strayGlyphs(page, RANGES)));
  expect([...new Set(seen)]).toEqual([]);
});
