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

const TRACKS = {
  '/music/one.wav': { duration: 40, title: 'One', artist: 'First Band' },
  '/music/two.wav': { duration: 40, title: 'Two', artist: 'Second Band' }
};

async function openStudio(page: Page, config: Record<string, unknown> = {}) {
  await page.addInitScript((c) => ((window as unknown as { __VELKO_FAKE_CONFIG__: unknown }).__VELKO_FAKE_CONFIG__ = c), config);
  await page.addInitScript({ content: fakeEngine });
  await page.goto('/');
  await expect(page.getByTestId('studio')).toBeVisible();
}

type Fake = {
  calls: { name: string; args: Record<string, unknown>; at: number; deckTimes: { A: number; B: number } }[];
  commandNames(): string[];
  crossfader: number;
  playoutLog: Record<string, unknown>[];
  deckState(d: 'A' | 'B'): { current_time: number; state: string };
  jump(d: 'A' | 'B', secs: number): void;
};
// Runs `fn` in the page on the fake engine (the function travels as its source text).
const fake = <T>(page: Page, fn: (f: Fake) => T) => page.evaluate(`(${fn.toString()})(window.__fake)`) as Promise<T>;

test('links to the engine in its order', async ({ page }) => {
  await openStudio(page);
  const LINK = new Set(['list_audio_devices', 'set_master_volume', 'set_mon_enabled', 'set_crossfader', 'set_deck_volume', 'queue_snapshot']);
  await expect.poll(() => fake(page, (f) => f.commandNames().includes('queue_snapshot'))).toBe(true);
  const calls = await page.evaluate(() => (window as unknown as { __fake: Fake }).__fake.calls.map((c) => [c.name, c.args]));
  expect(calls.filter(([name]) => LINK.has(name as string))).toEqual([
    ['list_audio_devices', {}],
    ['set_master_volume', { value: 0.8 }],
    ['set_mon_enabled', { enabled: false }],
    ['set_crossfader', { position: 0, curve: 1 }],
    ['set_deck_volume', { deck: 'A', value: 0.8 }],
    ['set_deck_volume', { deck: 'B', value: 0.8 }],
    ['queue_snapshot', {}]
  ]);
  await expect(page.getByText('No outputs — configure in Settings')).toBeVisible();
});

test('two queued tracks: Start plays A, the auto segue hands over to B, each aired track is logged', async ({ page }) => {
  await openStudio(page, { tracks: TRACKS, pick: Object.keys(TRACKS) });
  await page.getByRole('button', { name: 'Add Tracks' }).click();
  await page.getByRole('button', { name: /Local File/ }).click();
  await expect(page.getByTestId('queue-row')).toHaveCount(2);
  await expect(page.getByTestId('queue-summary')).toHaveText('2 Tracks Loaded • 1:20');

  await page.getByTestId('queue-start').click();
  await expect(page.getByTestId('deck-A-label')).toHaveText('On Air');
  await expect(page.getByTestId('deck-B-title')).toHaveText('Two');

  // Skip the middle of the first track, and look at another workspace meanwhile:
  // the studio keeps deciding what plays next behind it.
  await page.getByRole('button', { name: 'Library', exact: true }).click();
  await expect(page.getByTestId('broadcast-workspace')).toBeHidden();
  await page.evaluate(() => (window as unknown as { __fake: Fake }).__fake.jump('A', 34));
  await expect(page.getByTestId('transition-status')).toHaveText('Auto Segue', { timeout: 30_000 });
  await expect.poll(() => fake(page, (f) => f.crossfader), { timeout: 30_000 }).toBe(1);
  // The fade as the engine saw it: its first step came at 2.5 s or less before the end of
  // A, and the crossfader reached B about 2.5 s later.
  const fade = await fake(page, (f) => f.calls.filter((c) => c.name === 'set_crossfader').map((c) => ({ position: c.args.position as number, at: c.at, a: c.deckTimes.A })));
  const first = fade.find((c) => c.position > 0)!;
  const last = fade.find((c) => c.position === 1)!;
  expect(40 - first.a).toBeLessThanOrEqual(2.5);
  expect(40 - first.a).toBeGreaterThan(1.5);
  expect(last.at - first.at).toBeGreaterThan(2000);
  expect(last.at - first.at).toBeLessThan(6000);
  await page.getByRole('button', { name: 'Broadcast', exact: true }).click();
  await expect(page.getByTestId('deck-B-label')).toHaveText('On Air');
  await expect(page.getByTestId('transition-status')).toHaveText('Live');

  await page.evaluate(() => (window as unknown as { __fake: Fake }).__fake.jump('B', 39));
  await expect(page.getByTestId('deck-B-state')).toHaveText('Idle / Silence', { timeout: 30_000 });
  const log = await fake(page, (f) => f.playoutLog.map((r) => [r.title, r.deck, r.path]));
  expect(log).toEqual([
    ['One', 'A', '/music/one.wav'],
    ['Two', 'B', '/music/two.wav']
  ]);
});

test('the mixer texts follow what happens: the fade length after a settings change, "Live" after a jingle\'s cut', async ({ page }) => {
  const JINGLES = { '/music/jingle.wav': { duration: 8, title: 'Jingle' }, '/music/two.wav': TRACKS['/music/two.wav'] };
  await openStudio(page, { tracks: JINGLES, pick: Object.keys(JINGLES) });
  await expect(page.getByTestId('fade-length')).toHaveText('2500ms');
  // A new transition time while both decks are idle.
  await page.getByRole('button', { name: 'Studio Settings' }).click();
  await page.getByRole('button', { name: /^Crossfade/ }).click();
  await page.getByTestId('duration-field').fill('4000');
  await page.getByTestId('duration-field').press('Enter');
  await page.getByRole('button', { name: 'Broadcast', exact: true }).click();
  await expect(page.getByTestId('fade-length')).toHaveText('4000ms');

  // An 8 s jingle is too short to crossfade: it cuts to the next track at its end.
  await page.getByRole('button', { name: 'Add Tracks' }).click();
  await page.getByRole('button', { name: /Local File/ }).click();
  await expect(page.getByTestId('queue-row')).toHaveCount(2);
  await page.getByTestId('queue-start').click();
  await expect(page.getByTestId('deck-A-label')).toHaveText('On Air');
  await expect(page.getByTestId('deck-B-label')).toHaveText('On Air', { timeout: 30_000 });
  await expect(page.getByTestId('transition-status')).toHaveText('Live');
});

test('after a restart the page shows the queue and the levels the engine kept, and the queue airs', async ({ page }) => {
  await openStudio(page, {
    tracks: TRACKS,
    queue: [
      { path: '/music/one.wav', title: 'One', artist: 'First Band', durationSecs: 40, softScore: 0 },
      { path: '/music/two.wav', title: 'Two', artist: 'Second Band', durationSecs: 40, softScore: 0 }
    ],
    session: { deckA: { trackPath: null, positionSecs: 0, gain: 0.33 }, deckB: { trackPath: null, positionSecs: 0, gain: 0.44 }, crossfaderPos: 0.3, crossfaderCurve: 1, masterGain: 0.9 }
  });
  await expect(page.getByTestId('queue-summary')).toHaveText('2 Tracks Loaded • 1:20');
  await expect(page.getByTestId('queue-row')).toHaveText([/One.*First Band.*0:40/, /Two.*Second Band.*0:40/]);
  // The faders show the kept levels, and none was sent over them.
  await expect(page.getByTestId('deck-A').getByText('33%')).toBeVisible();
  await expect(page.getByTestId('deck-B').getByText('44%')).toBeVisible();
  await expect(page.getByTestId('mixer').getByText('90%')).toBeVisible();
  expect(await fake(page, (f) => f.commandNames().filter((n) => ['set_master_volume', 'set_deck_volume', 'set_crossfader'].includes(n)))).toEqual([]);

  await page.getByTestId('queue-start').click();
  await expect(page.getByTestId('deck-A-title')).toHaveText('One');
  await expect(page.getByTestId('deck-A-label')).toHaveText('On Air');
  await expect(page.getByTestId('deck-B-title')).toHaveText('Two');
  // The restored head went onto deck A through the engine's own take of the queue head.
  expect(await fake(page, (f) => f.calls.filter((c) => c.name === 'queue_load_next').map((c) => c.args))).toContainEqual({ deck: 'A', autoPlay: true });
});

test("a block the schedule puts into the queue shows in the page's queue and airs next", async ({ page }) => {
  const FOUR = { ...TRACKS, '/music/three.wav': { duration: 40, title: 'Three' }, '/music/news.wav': { duration: 40, title: 'News' } };
  await openStudio(page, { tracks: FOUR, pick: ['/music/one.wav', '/music/two.wav', '/music/three.wav'] });
  await page.getByRole('button', { name: 'Add Tracks' }).click();
  await page.getByRole('button', { name: /Local File/ }).click();
  await expect(page.getByTestId('queue-row')).toHaveCount(3);
  await page.getByTestId('queue-start').click();
  await expect(page.getByTestId('deck-A-label')).toHaveText('On Air');
  await expect(page.getByTestId('queue-summary')).toHaveText('1 Tracks Loaded • 0:40');
  // A "Play Next" file block fires: the engine puts it at the head of its queue.
  await page.evaluate(() => (window as unknown as { __fake: { pushUrgent(e: object): void } }).__fake.pushUrgent({ path: '/music/news.wav', title: 'News', durationSecs: 40, softScore: 0 }));
  await expect(page.getByTestId('queue-summary')).toHaveText('2 Tracks Loaded • 1:20');
  await expect(page.getByTestId('queue-row').first()).toContainText('News');
  // It airs after what the decks already hold.
  await page.evaluate(() => (window as unknown as { __fake: Fake }).__fake.jump('A', 39));
  await expect(page.getByTestId('deck-B-label')).toHaveText('On Air', { timeout: 30_000 });
  await expect(page.getByTestId('deck-A-title')).toHaveText('News');
  await expect(page.getByTestId('queue-summary')).toHaveText('1 Tracks Loaded • 0:40');
});

test('the theme the operator picks goes to the window, so its menu bar follows', async ({ page }) => {
  await openStudio(page);
  const themes = () => fake(page, (f) => f.calls.filter((c) => c.name === 'plugin:window|set_theme').map((c) => c.args.value));
  await expect.poll(themes).toEqual([null]);
  await page.getByRole('button', { name: 'Studio Settings' }).click();
  await page.getByRole('button', { name: /^Appearance/ }).click();
  await page
    .getByTestId('appearance-view')
    .getByRole('button', { name: /Always dark mode/ })
    .click();
  await expect.poll(themes).toEqual([null, 'dark']);
  await page
    .getByTestId('appearance-view')
    .getByRole('button', { name: /Follow OS preference/ })
    .click();
  await expect.poll(themes).toEqual([null, 'dark', null]);
});

test('"m" typed into the queue search is a letter, not a shortcut', async ({ page }) => {
  await openStudio(page);
  await expect.poll(() => fake(page, (f) => f.commandNames().includes('queue_snapshot'))).toBe(true);
  const mic: string[] = [];
  await page.exposeFunction('__sawMic', () => mic.push('toggle-mic'));
  await page.evaluate(() => window.addEventListener('velko:toggle-mic', () => (window as unknown as { __sawMic: () => void }).__sawMic()));
  // The broadcast status poll runs on its own every 1.5 s; everything else must stay still.
  const sent = () => fake(page, (f) => f.commandNames().filter((n) => n !== 'get_broadcast_status').length);
  const before = await sent();
  await page.getByTestId('queue-search').click();
  await page.keyboard.type('m');
  await expect(page.getByTestId('queue-search')).toHaveValue('m');
  expect(await sent()).toBe(before);
  expect(mic).toEqual([]);
  // Outside the field the same key is the microphone shortcut.
  await page.getByTestId('queue-summary').click();
  await page.keyboard.press('m');
  await expect.poll(() => mic.length).toBe(1);
});

test('deck keys act only while the broadcast workspace is on screen', async ({ page }) => {
  await openStudio(page);
  await expect.poll(() => fake(page, (f) => f.commandNames().includes('queue_snapshot'))).toBe(true);
  await page.keyboard.press('Control+2');
  await expect(page.getByTestId('workspace-library')).toBeVisible();
  await page.keyboard.press('F1');
  expect(await fake(page, (f) => f.commandNames().filter((n) => n === 'play_deck').length)).toBe(0);
  await page.keyboard.press('Control+1');
  await expect(page.getByTestId('broadcast-workspace')).toBeVisible();
  await page.keyboard.press('F1');
  await expect.poll(() => fake(page, (f) => f.calls.filter((c) => c.name === 'play_deck').map((c) => c.args.deck))).toEqual(['A']);
});

test('the Auto DJ picker makes a smart playlist the loop and starts it', async ({ page }) => {
  await openStudio(page, {
    tracks: TRACKS,
    fixed: {
      list_smart_playlists: [
        { id: 's1', name: 'Drive Time', ruleMode: 'rules' },
        { id: 's2', name: 'Empty', ruleMode: 'script' }
      ],
      list_playlists: [],
      get_smart_playlist: { id: 's1', behaviour: { preferHarmonic: false } },
      evaluate_smart_playlist: [
        { path: '/music/one.wav', title: 'One', durationSecs: 40 },
        { path: '/music/two.wav', title: 'Two', durationSecs: 40 }
      ]
    }
  });
  await page.getByRole('button', { name: 'Auto DJ', exact: true }).click();
  await expect(page.getByTestId('autodj-picker')).toContainText('Smart Playlists');
  await page.getByRole('button', { name: /Drive Time/ }).click();
  await expect(page.getByTestId('loop-banner')).toContainText('Auto DJ  ·  Drive Time');
  await expect(page.getByTestId('deck-A-label')).toHaveText('On Air');
  await expect(page.getByTestId('deck-B-title')).toHaveText('Two');
  await expect(page.getByRole('button', { name: 'Add Tracks' })).toBeDisabled();
  await page.getByRole('button', { name: 'Stop', exact: true }).click();
  await expect(page.getByTestId('loop-banner')).toHaveCount(0);
});

test('a playlist chosen from the add menu joins the queue', async ({ page }) => {
  await openStudio(page, {
    tracks: TRACKS,
    fixed: {
      list_playlists: [{ id: 'p1', name: 'Morning', trackCount: 2 }],
      get_playlist: {
        id: 'p1',
        entries: [
          { path: '/music/one.wav', title: 'One', durationSecs: 40 },
          { path: '/music/two.wav', title: 'Two', durationSecs: 40 }
        ]
      }
    }
  });
  await page.getByRole('button', { name: 'Add Tracks' }).click();
  await page.getByRole('button', { name: /Select a playlist/ }).click();
  await expect(page.getByTestId('playlist-chooser')).toContainText('Morning2 tracks');
  await page.getByRole('button', { name: /Morning/ }).click();
  await expect(page.getByTestId('queue-row')).toHaveCount(2);
  expect(await fake(page, (f) => f.calls.filter((c) => c.name === 'queue_push').map((c) => (c.args.entry as { path: string }).path))).toEqual(['/music/one.wav', '/music/two.wav']);
});

test('a path other than "/" shows the error page', async ({ page }) => {
  await page.addInitScript({ content: fakeEngine });
  await page.goto('/elsewhere');
  await expect(page.getByTestId('error-page')).toContainText('404');
});
