// Frame cost of the live studio with both decks playing: a Chromium performance trace
// of the page's main thread over the simulated back end. Prints the tasks' figures
// (the goal: no task over 16 ms) as one JSON line.
import { expect, test } from '@playwright/test';
import { buildSync } from 'esbuild';
import { fileURLToPath } from 'node:url';

const fakeEngine = buildSync({
  entryPoints: [fileURLToPath(new URL('../e2e/fake_engine_entry.ts', import.meta.url))],
  bundle: true,
  write: false,
  format: 'iife',
  platform: 'browser'
}).outputFiles[0].text;

const TRACKS = {
  '/music/one.wav': { duration: 600, title: 'One', artist: 'First Band', level: 0.6 },
  '/music/two.wav': { duration: 600, title: 'Two', artist: 'Second Band', level: 0.4 }
};
const SECONDS = Number(process.env.VELKO_FRAME_SECONDS ?? 10);

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  dur?: number;
  ts?: number;
  args?: { name?: string };
}

test('frame cost with both decks playing', async ({ page, browser }) => {
  await page.addInitScript((c) => ((window as unknown as { __VELKO_FAKE_CONFIG__: unknown }).__VELKO_FAKE_CONFIG__ = c), {
    tracks: TRACKS,
    pick: Object.keys(TRACKS)
  });
  await page.addInitScript({ content: fakeEngine });
  await page.goto('/');
  await expect(page.getByTestId('studio')).toBeVisible();
  await page.getByRole('button', { name: 'Add Tracks' }).click();
  await page.getByRole('button', { name: /Local File/ }).click();
  await page.getByTestId('queue-start').click();
  await expect(page.getByTestId('deck-A-label')).toHaveText('On Air');
  await expect(page.getByTestId('deck-B-title')).toHaveText('Two');
  // B plays too, in pre-fade listening.
  await page.getByTestId('deck-B').getByRole('button', { name: 'Enable PFL (Pre-Fade Listen)' }).click();
  await page.getByTestId('deck-B').getByRole('button', { name: 'Play', exact: true }).click();
  await expect(page.getByTestId('deck-B-state')).toHaveText('Playing');

  await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  await page.evaluate((ms) => new Promise((r) => setTimeout(r, ms)), SECONDS * 1000);
  const trace = JSON.parse((await browser.stopTracing()).toString()) as { traceEvents: TraceEvent[] };
  const events = trace.traceEvents;
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain' && events.some((t) => t.pid === e.pid && t.name === 'RunTask'));
  expect(main).toBeTruthy();
  const tasks = events.filter((e) => e.pid === main!.pid && e.tid === main!.tid && e.name === 'RunTask' && e.ph === 'X').map((e) => (e.dur ?? 0) / 1000);
  const onMain = events.filter((e) => e.pid === main!.pid && e.tid === main!.tid && e.ph === 'X');
  // What the long tasks spend their time on: the direct work inside them, by name.
  const parts: Record<string, number> = {};
  for (const long of onMain.filter((e) => e.name === 'RunTask' && (e.dur ?? 0) > 16000)) {
    const end = long.ts! + long.dur!;
    for (const e of onMain) if (e !== long && e.name !== 'RunTask' && e.ts! >= long.ts! && e.ts! < end) parts[e.name] = (parts[e.name] ?? 0) + (e.dur ?? 0) / 1000;
  }
  const longParts = Object.fromEntries(
    Object.entries(parts)
      .sort((a, b) => b[1] - a[1])
      .slice(0, 6)
      .map(([k, v]) => [k, +v.toFixed(1)])
  );
  tasks.sort((a, b) => a - b);
  const at = (q: number) => tasks[Math.min(tasks.length - 1, Math.floor(q * tasks.length))] ?? 0;
  const busy = tasks.reduce((s, d) => s + d, 0);
  console.log(
    JSON.stringify({
      seconds: SECONDS,
      tasks: tasks.length,
      medianMs: +at(0.5).toFixed(3),
      p99Ms: +at(0.99).toFixed(2),
      maxMs: +(tasks.at(-1) ?? 0).toFixed(2),
      over16ms: tasks.filter((d) => d > 16).length,
      mainThreadBusy: +(busy / (SECONDS * 1000)).toFixed(3),
      longParts
    })
  );
});
