// The preparation workspaces on the simulated back end: the library's scan, a
// playlist built and sent to the live queue, the segue editor, a smart rule edit.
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

const FILES = ['/music/set/one.wav', '/music/set/two.wav', '/music/set/three.wav'];
// What the decks can play: every file of the library.
const DECK_TRACKS = Object.fromEntries(FILES.map((p, i) => [p, { duration: 40 + i, title: p.split('/').pop()!.replace('.wav', '') }]));
const LIBRARY = FILES.map((path, i) => ({ path, title: ['One', 'Two', 'Three'][i], artist: 'Band', durationSecs: 40 + i, genresJson: '["Rock"]' }));

async function open(page: Page, config: Record<string, unknown>, workspace: 'Library' | 'Playlists') {
  await page.addInitScript((c) => ((window as unknown as { __VELKO_FAKE_CONFIG__: unknown }).__VELKO_FAKE_CONFIG__ = c), config);
  await page.addInitScript({ content: fakeEngine });
  await page.goto('/');
  await expect(page.getByTestId('studio')).toBeVisible();
  // The library loads once the engine is linked.
  await expect.poll(() => page.evaluate(() => (window as unknown as { __fake: { commandNames(): string[] } }).__fake.commandNames().includes('queue_snapshot'))).toBe(true);
  await page.getByRole('button', { name: workspace, exact: true }).click();
}

type Call = { name: string; args: Record<string, unknown> };
const calls = (page: Page) => page.evaluate(() => (window as unknown as { __fake: { calls: Call[] } }).__fake.calls.map((c) => ({ name: c.name, args: c.args })));
const named = async (page: Page, name: string) => (await calls(page)).filter((c) => c.name === name);
const timeline = (page: Page) => page.evaluate(() => (window as unknown as { __library: { timeline: { name: string; at: number }[] } }).__library.timeline);

test('a scan shows its progress, then the table reloads once, 600 ms after the last event', async ({ page }) => {
  await open(page, { pick: ['/music/set'], library: { scanFiles: FILES } }, 'Library');
  await expect(page.getByTestId('library-empty')).toContainText('Library is empty');
  await page.getByRole('button', { name: 'Import Audio Folder' }).click();
  await expect(page.getByTestId('scan-count')).toHaveText(/[0-3] \/ 3/);
  await expect(page.getByTestId('library-row')).toHaveCount(3);
  await expect(page.getByTestId('tracks-found')).toHaveText('3 Tracks Found');
  expect(await named(page, 'scan_folder')).toEqual([{ name: 'scan_folder', args: { folderPath: '/music/set' } }]);

  const events = await timeline(page);
  const lastEvent = Math.max(...events.filter((e) => e.name.startsWith('library-scan')).map((e) => e.at));
  const reloads = events.filter((e) => e.name === 'get_library_tracks' && e.at > lastEvent);
  expect(reloads).toHaveLength(1);
  expect(reloads[0].at - lastEvent).toBeGreaterThanOrEqual(590);
  // The totals follow the completion too.
  await expect(page.getByTestId('library-totals')).toContainText('3 Assets');
});

test('search is debounced, removal asks first, and a failing command shows its text', async ({ page }) => {
  await open(page, { library: { tracks: LIBRARY } }, 'Library');
  await expect(page.getByTestId('library-row')).toHaveCount(3);
  const before = (await named(page, 'get_library_tracks')).length;
  await page.getByTestId('library-search').pressSequentially('Thr', { delay: 20 });
  await expect(page.getByTestId('library-row')).toHaveCount(1);
  const searches = (await named(page, 'get_library_tracks')).slice(before);
  expect(searches.map((c) => (c.args.filter as { query: string }).query)).toEqual(['Thr']);

  await page.getByTestId('library-row').first().click({ button: 'right' });
  await page.getByRole('button', { name: 'Remove from Library' }).click();
  await page.getByTestId('ask-dialog').getByRole('button', { name: 'Cancel' }).click();
  await expect(page.getByTestId('library-row')).toHaveCount(1);
  expect(await named(page, 'delete_track_from_library')).toEqual([]);

  // A search text the back end refuses reaches the operator as its text.
  await page.evaluate(() => ((window as unknown as { __library: { failures: Record<string, string> } }).__library.failures.get_library_tracks = 'fts5: syntax error near """'));
  await page.getByTestId('library-search').fill('"');
  await expect(page.getByTestId('library-error')).toContainText('fts5: syntax error');
});

test('a playlist built from the library goes to the live queue', async ({ page }) => {
  const genres = LIBRARY.map((t) => (t.title === 'Two' ? { ...t, genresJson: '["Jazz"]' } : t));
  await open(page, { tracks: DECK_TRACKS, library: { tracks: genres } }, 'Playlists');
  await expect(page.getByText('No playlists yet')).toBeVisible();
  await page.getByRole('button', { name: 'New Playlist' }).click();
  await page.getByPlaceholder('My Playlist').fill('Morning');
  await page.getByRole('button', { name: 'Create Playlist' }).click();
  await expect(page.getByTestId('playlist-name')).toHaveText('Morning');
  expect((await named(page, 'create_playlist'))[0].args).toEqual({ name: 'Morning', description: '', scope: 'local' });

  // The library picker: genre filter, select all of what it shows, the counts, then one more.
  await page.getByRole('button', { name: 'Add from Library' }).click();
  const picker = page.getByTestId('library-picker');
  await expect(picker.getByTestId('library-picker-row')).toHaveCount(3);
  await expect(picker.getByTestId('library-picker-count')).toHaveText('3 tracks');
  await expect(picker.getByRole('button', { name: 'Insert Selected' })).toBeDisabled();
  await choose(picker, 'Genre', 'Rock');
  await expect(picker.getByTestId('library-picker-row')).toHaveCount(2);
  await picker.getByRole('button', { name: 'Select all (2)' }).click();
  await expect(picker.getByTestId('library-picker-count')).toHaveText('2 tracks · 2 selected');
  await expect(picker.getByTestId('library-picker-footer')).toHaveText('2 tracks selected');
  await choose(picker, 'Genre', 'All Genres');
  await picker.getByTestId('library-picker-row').filter({ hasText: 'Two' }).click();
  await expect(picker.getByTitle('Add to playlist')).toHaveCount(3);
  await picker.getByRole('button', { name: 'Insert (3)' }).click();
  await expect(picker).toHaveCount(0);
  await expect(page.getByTestId('playlist-row')).toHaveCount(3);
  const added = (await named(page, 'add_tracks_to_playlist'))[0].args.entries as { path: string; softScore: number }[];
  expect(added.map((e) => [e.path, e.softScore])).toEqual([
    ['/music/set/one.wav', 0],
    ['/music/set/three.wav', 0],
    ['/music/set/two.wav', 0]
  ]);

  await page.getByRole('button', { name: 'Add to Queue' }).click();
  await page.getByRole('button', { name: 'Broadcast', exact: true }).click();
  await expect(page.getByTestId('queue-row')).toHaveCount(3);
  expect((await named(page, 'queue_push')).map((c) => (c.args.entry as { path: string }).path)).toEqual(['/music/set/one.wav', '/music/set/three.wav', '/music/set/two.wav']);
});

test('a refused command shows its text: in the new-playlist dialog, the playlist editor and the smart editor', async ({ page }) => {
  await open(page, { library: { tracks: LIBRARY, playlists: [{ name: 'Drive', entries: [] }], smart: [{ name: 'Rock Hour', ruleMode: 'rules' }] } }, 'Playlists');
  const fail = (name: string, text: string) => page.evaluate(([n, t]) => ((window as unknown as { __library: { failures: Record<string, string> } }).__library.failures[n] = t), [name, text]);

  await fail('create_playlist', 'Database is not ready or failed to open');
  await page.getByRole('button', { name: 'New Playlist' }).click();
  await page.getByPlaceholder('My Playlist').fill('Evening');
  await page.getByRole('button', { name: 'Create Playlist' }).click();
  await expect(page.getByRole('dialog', { name: 'New Playlist' }).getByRole('alert')).toHaveText('Database is not ready or failed to open');
  await expect(page.getByRole('button', { name: 'Create Playlist' })).toBeEnabled();
  await page.getByRole('button', { name: 'Cancel' }).click();

  await fail('set_playlist_mode', 'Playlist not found: gone');
  await page.getByTestId('playlist-item').filter({ hasText: 'Drive' }).click();
  await page.getByRole('checkbox', { name: 'Shuffle Mode' }).check();
  await expect(page.getByTestId('playlist-error')).toContainText('Playlist not found: gone');

  // The smart editor's save on taking the record over is refused: its text stays, and the
  // rules the back end did not take are not evaluated.
  await fail('update_smart_playlist', 'field `name` is longer than 4096 bytes');
  await page.getByTestId('playlist-item').filter({ hasText: 'Rock Hour' }).click();
  await expect(page.getByTestId('smart-error')).toContainText('field `name` is longer than 4096 bytes');
  await expect.poll(async () => (await named(page, 'update_smart_playlist')).length).toBe(1);
  expect(await named(page, 'evaluate_smart_playlist')).toEqual([]);
  await expect(page.getByTestId('smart-error')).toContainText('field `name` is longer than 4096 bytes');
});

const SEGUE_CONFIG = {
  tracks: DECK_TRACKS,
  library: { playlists: [{ name: 'Segues', entries: LIBRARY.slice(0, 2).map(({ path, title, durationSecs }) => ({ path, title, durationSecs })) }] }
};

test('a segue save sends the overlap and the row shows it', async ({ page }) => {
  await open(page, SEGUE_CONFIG, 'Playlists');
  await page.getByTestId('playlist-item').click();
  await expect(page.getByTestId('playlist-row')).toHaveCount(2);
  await expect(page.getByTestId('playlist-row').nth(1).getByRole('button', { name: 'Edit segue' })).toHaveCount(0);
  await page.getByRole('button', { name: 'Edit segue' }).click();
  await page.getByRole('slider', { name: 'Segue Start' }).fill('2.5');
  await expect(page.getByTestId('segue-label')).toHaveText('-0:02 before end');
  await page.getByRole('button', { name: 'Save Segue' }).click();
  await expect(page.getByText('Segue saved.')).toBeVisible();
  const id = (await named(page, 'get_playlist'))[0].args.id;
  expect((await named(page, 'set_entry_crossfade')).map((c) => c.args)).toEqual([{ playlistId: id, index: 0, config: { overlapMs: 2500, curve: 1 } }]);
  await expect(page.getByTestId('segue-badge')).toHaveText('0:02');
});

test('the segue preview leaves the decks alone while one is on air', async ({ page }) => {
  await open(page, SEGUE_CONFIG, 'Playlists');
  // Deck A plays something else.
  await page.evaluate(() =>
    (window as unknown as { __fake: { invoke(n: string, a: object): Promise<unknown> } }).__fake.invoke('load_track', { deck: 'A', path: '/music/set/three.wav', autoPlay: true })
  );
  await page.getByTestId('playlist-item').click();
  await page.getByRole('button', { name: 'Edit segue' }).click();
  const before = (await calls(page)).length;
  await page.getByRole('button', { name: 'Preview' }).click();
  await expect(page.getByTestId('segue-error')).toContainText('no PFL device is set');
  const deckCalls = (await calls(page)).slice(before).filter((c) => ['load_track', 'seek_deck', 'play_deck', 'set_pfl'].includes(c.name));
  expect(deckCalls).toEqual([]);
});

test('with a PFL device set, the segue preview plays there and never on the decks, until Stop or closing', async ({ page }) => {
  await open(page, { ...SEGUE_CONFIG, fixed: { get_settings: { pflDevice: 'Headphones' } } }, 'Playlists');
  await page.evaluate(() =>
    (window as unknown as { __fake: { invoke(n: string, a: object): Promise<unknown> } }).__fake.invoke('load_track', { deck: 'A', path: '/music/set/three.wav', autoPlay: true })
  );
  await expect.poll(async () => (await named(page, 'select_pfl_device')).map((c) => c.args)).toEqual([{ deviceId: 'Headphones' }]);
  await page.getByTestId('playlist-item').click();
  await page.getByRole('button', { name: 'Edit segue' }).click();
  await page.getByRole('slider', { name: 'Segue Start' }).fill('3');
  const before = (await calls(page)).length;
  await page.getByRole('button', { name: 'Preview' }).click();
  await expect(page.getByRole('button', { name: 'Previewing…' })).toBeDisabled();
  // Past the segue point, when the deck preview would start deck B.
  await expect(page.getByRole('button', { name: 'Preview', exact: true })).toBeEnabled();
  await page.getByRole('button', { name: 'Stop', exact: true }).click();
  await expect(page.getByRole('button', { name: 'Stop', exact: true })).toHaveCount(0);
  await expect(page.getByTestId('segue-error')).toHaveCount(0);
  // Closing the editor ends its preview too.
  await page.getByRole('button', { name: 'Preview', exact: true }).click();
  await expect(page.getByRole('button', { name: 'Stop', exact: true })).toBeVisible();
  await page.getByRole('dialog', { name: 'Segue Editor' }).getByRole('button', { name: 'Close' }).click();
  await expect.poll(async () => (await named(page, 'stop_pfl_preview')).length).toBe(2);
  const sent = (await calls(page)).slice(before).filter((c) => !['get_deck_state', 'get_meter'].includes(c.name));
  expect(sent.filter((c) => ['load_track', 'seek_deck', 'play_deck', 'pause_deck', 'stop_deck', 'unload_deck', 'set_pfl'].includes(c.name))).toEqual([]);
  expect(sent.filter((c) => c.name.includes('pfl_preview') || c.name === 'preview_segue_on_pfl')).toEqual([
    { name: 'preview_segue_on_pfl', args: { outgoingPath: '/music/set/one.wav', outgoingStartSecs: 35, incomingPath: '/music/set/two.wav', incomingDelaySecs: 2 } },
    { name: 'stop_pfl_preview', args: {} },
    { name: 'preview_segue_on_pfl', args: { outgoingPath: '/music/set/one.wav', outgoingStartSecs: 35, incomingPath: '/music/set/two.wav', incomingDelaySecs: 2 } },
    { name: 'stop_pfl_preview', args: {} }
  ]);
});

test('without a PFL device the segue preview is refused with a message that says so, and nothing goes to air', async ({ page }) => {
  await open(page, SEGUE_CONFIG, 'Playlists');
  await page.getByTestId('playlist-item').click();
  await page.getByRole('button', { name: 'Edit segue' }).click();
  const before = (await calls(page)).length;
  await page.getByRole('button', { name: 'Preview' }).click();
  await expect(page.getByTestId('segue-error')).toHaveText('The segue preview plays on the PFL (cue) output only, and no PFL device is set: choose one in Studio Settings, Audio Monitoring.');
  await expect(page.getByRole('button', { name: 'Preview', exact: true })).toBeEnabled();
  // Give a deck preview the time it would take to reach deck B, then look at what was sent.
  await page.getByRole('dialog', { name: 'Segue Editor' }).getByRole('button', { name: 'Close' }).click();
  const sent = (await calls(page)).slice(before).map((c) => c.name);
  expect(sent.filter((n) => ['load_track', 'seek_deck', 'play_deck', 'set_pfl', 'preview_segue_on_pfl', 'append_playout_log', 'broadcast_update_now_playing'].includes(n))).toEqual([]);
  expect(await page.evaluate(() => (window as unknown as { __fake: { playoutLog: unknown[] } }).__fake.playoutLog)).toEqual([]);
  await page.getByRole('button', { name: 'Broadcast', exact: true }).click();
  await expect(page.getByTestId('deck-A-state')).toHaveText('Idle / Silence');
  await expect(page.getByTestId('deck-B-state')).toHaveText('Idle / Silence');
});

test('one smart rule edit gives one save and then one evaluation', async ({ page }) => {
  await open(page, { library: { tracks: LIBRARY } }, 'Playlists');
  await page.getByRole('button', { name: 'New Playlist' }).click();
  await page.getByRole('button', { name: /^Smart/ }).click();
  await page.getByPlaceholder('My Smart Playlist').fill('Rock Hour');
  await page.getByRole('button', { name: 'Create Smart Playlist' }).click();
  await expect(page.getByTestId('smart-editor')).toBeVisible();
  // The editor's own save and evaluation once the record is taken over.
  await expect.poll(async () => (await named(page, 'evaluate_smart_playlist')).length).toBe(1);
  await expect(page.getByTestId('smart-matched')).toHaveText('3 Matched');

  await page.getByRole('button', { name: 'Add Rotation Slot' }).click();
  await expect.poll(async () => (await named(page, 'evaluate_smart_playlist')).length).toBe(2);
  const before = (await calls(page)).length;
  const editedAt = await page.evaluate(() => performance.now());
  await page.getByRole('textbox', { name: 'Value' }).fill('Thr');
  await expect(page.getByTestId('smart-matched')).toHaveText('1 Matched');
  const after = (await calls(page)).slice(before).filter((c) => c.name === 'update_smart_playlist' || c.name === 'evaluate_smart_playlist');
  expect(after.map((c) => c.name)).toEqual(['update_smart_playlist', 'evaluate_smart_playlist']);
  const payload = after[0].args.payload as { ruleMode: string; ruleGroups: { conditions: { value: string }[]; count: number }[]; behaviour: { preferHarmonic: boolean } };
  expect(payload.ruleMode).toBe('rules');
  expect(payload.ruleGroups).toEqual([{ logic: 'and', count: 1, conditions: [{ field: 'title', operator: 'contains', value: 'Thr', mode: 'hard', weight: 1 }] }]);
  // The save waited for the quiet time after the edit.
  const saves = (await timeline(page)).filter((e) => e.name === 'update_smart_playlist');
  expect(saves.at(-1)!.at - editedAt).toBeGreaterThanOrEqual(390);
});

test('the rule drop-downs: a field resets its operator and value; a category rule carries its folders', async ({ page }) => {
  const folders = [
    { id: 'f1', name: 'Music Library', paths: ['/music'] },
    { id: 'f9', name: 'Jingles', paths: ['/music/jingles', '/station/ids'] }
  ];
  await page.addInitScript((f) => localStorage.setItem('velko-library-folders', JSON.stringify(f)), folders);
  await open(page, { library: { tracks: LIBRARY } }, 'Playlists');
  await page.getByRole('button', { name: 'New Playlist' }).click();
  await page.getByRole('button', { name: /^Smart/ }).click();
  await page.getByPlaceholder('My Smart Playlist').fill('Rules');
  await page.getByRole('button', { name: 'Create Smart Playlist' }).click();
  const editor = page.getByTestId('smart-editor');
  await editor.getByRole('button', { name: 'Add Rotation Slot' }).click();
  const condition = editor.getByTestId('rule-condition');
  await expect(dropDown(condition, 'Field')).toHaveText(/Title/);
  await expect(dropDown(condition, 'Operator')).toHaveText(/contains/);
  const lastRule = async () => {
    const saves = await named(page, 'update_smart_playlist');
    return (saves.at(-1)?.args.payload as { ruleGroups: { conditions: Record<string, unknown>[] }[] } | undefined)?.ruleGroups[0]?.conditions[0] ?? null;
  };

  await choose(condition, 'Operator', 'is not one of');
  await expect(condition.getByPlaceholder('val1, val2, …')).toBeVisible();
  await choose(condition, 'Field', 'Explicit');
  await expect(dropDown(condition, 'Operator')).toHaveText(/^\s*is\s*▼?$/);
  await expect(dropDown(condition, 'Value')).toHaveText(/Select\.\.\./);
  await dropDown(condition, 'Value').click();
  await expect(condition.getByRole('listbox', { name: 'Value' }).getByRole('option')).toHaveText([/True \/ Yes/, /False \/ No/]);
  await condition.getByRole('option', { name: 'True / Yes' }).click();
  await expect.poll(lastRule).toEqual({ field: 'explicit', operator: 'is', value: 'true', mode: 'hard', weight: 1 });

  await choose(condition, 'Field', 'Library Category');
  await expect(dropDown(condition, 'Value')).toHaveText(/Select Category\.\.\./);
  await choose(condition, 'Value', 'Jingles');
  await choose(condition, 'Operator', 'is not');
  await expect.poll(lastRule).toEqual({ field: 'category', operator: 'isNot', value: 'Jingles', value2: JSON.stringify(['/music/jingles', '/station/ids']), mode: 'hard', weight: 1 });
});

test('the script drop-down binds a saved script and lets it go again', async ({ page }) => {
  const scripts = [
    { id: 'scr-1', name: 'Top Forty', description: '', updatedAt: 0 },
    { id: 'scr-2', name: 'Deep Cuts', description: '', updatedAt: 0 }
  ];
  await open(page, { library: { tracks: LIBRARY, scripts, smart: [{ name: 'Scripted', ruleMode: 'script' }] } }, 'Playlists');
  await page.getByTestId('playlist-item').filter({ hasText: 'Scripted' }).click();
  const editor = page.getByTestId('script-editor');
  const script = dropDown(editor, 'Evaluation Script');
  await expect(script).toHaveText(/— choose a saved script —/);
  await script.click();
  await expect(editor.getByRole('listbox', { name: 'Evaluation Script' }).getByRole('option')).toHaveText([/— choose a saved script —/, /Top Forty/, /Deep Cuts/]);
  await editor.getByRole('option', { name: 'Deep Cuts' }).click();
  await editor.getByRole('button', { name: 'Save' }).click();
  const payloads = async () => (await named(page, 'update_smart_playlist')).map((c) => c.args.payload as Record<string, unknown>);
  await expect.poll(async () => (await payloads()).at(-1)).toMatchObject({ ruleMode: 'script', scriptId: 'scr-2' });

  await choose(editor, 'Evaluation Script', '— choose a saved script —');
  await editor.getByRole('button', { name: 'Save' }).click();
  await expect.poll(async () => (await payloads()).length).toBe(2);
  expect((await payloads())[1]).not.toHaveProperty('scriptId');
});
