import { describe, expect, it } from 'vitest';
import {
  entryForFile,
  listCounts,
  listItems,
  overlapOf,
  pflPreviewArgs,
  playlistQueueItems,
  previewRefusal,
  previewStart,
  segueBarPercent,
  segueConfig,
  segueLabel,
  shuffled,
  stem
} from './playlist_logic';
import type { Playlist, PlaylistSummary } from '$lib/bridge/records';
import { entry, playlist, smartSummary } from '$lib/testing/records';

const summary = (id: string, name: string, description = ''): PlaylistSummary => ({
  id,
  name,
  description,
  isStandby: false,
  scope: 'local',
  mode: 'ordered',
  loopMode: 'none',
  trackCount: 0,
  totalDurationSecs: 0,
  createdAt: 0,
  updatedAt: 0
});

describe('the playlist list', () => {
  const regular = [summary('r1', 'Morning Drive', 'weekday'), summary('r2', 'Late')];
  const smart = [smartSummary({ id: 's1', name: 'Hits', description: 'drive time', ruleMode: 'rules' }), smartSummary({ id: 's2', name: 'Scripted', ruleMode: 'script' })];

  it('puts regular playlists first and filters by name or description, ignoring case', () => {
    expect(listItems(regular, smart, '').map((i) => i.kind + i.data.id)).toEqual(['regularr1', 'regularr2', 'smarts1', 'smarts2']);
    expect(listItems(regular, smart, 'DRIVE').map((i) => i.data.id)).toEqual(['r1', 's1']);
  });

  it('counts script playlists apart from smart ones', () => {
    expect(listCounts(regular, smart)).toEqual({ regular: 2, smart: 1, script: 1 });
  });
});

describe('sending a playlist to the queue', () => {
  const p: Playlist = playlist({
    id: 'p',
    name: 'P',
    entries: [
      entry({ path: '/a.mp3', title: 'A', artist: 'X', durationSecs: 10, coverArt: 'data:a' }),
      entry({ path: '/b.mp3', title: 'B', durationSecs: 20 }),
      entry({ path: '/c.mp3', title: 'C', durationSecs: 30 })
    ]
  });
  let n = 0;
  const uuid = () => `u${n++}`;

  it('keeps the order of an ordered playlist, with covers from the entry or the cache', () => {
    const items = playlistQueueItems(
      p,
      () => 0,
      uuid,
      (path) => (path === '/b.mp3' ? 'data:b' : null)
    );
    expect(items.map((i) => [i.url, i.title, i.duration, i.coverArt])).toEqual([
      ['/a.mp3', 'A', 10, 'data:a'],
      ['/b.mp3', 'B', 20, 'data:b'],
      ['/c.mp3', 'C', 30, undefined]
    ]);
    expect(new Set(items.map((i) => i.id)).size).toBe(3);
  });

  it('shuffles a shuffle playlist from the last position down', () => {
    // random 0 always swaps with the first: [a,b,c] -> i=2 swap(2,0) -> [c,b,a] -> i=1 swap(1,0) -> [b,c,a]
    expect(shuffled(['a', 'b', 'c'], () => 0)).toEqual(['b', 'c', 'a']);
    expect(
      playlistQueueItems(
        { ...p, mode: 'shuffle' },
        () => 0.999,
        uuid,
        () => null
      ).map((i) => i.title)
    ).toEqual(['A', 'B', 'C']);
  });
});

describe('entries from local files', () => {
  it.each([
    ['the library first', { title: 'Lib', artist: 'LA', durationSecs: 5 }, { title: 'Meta', album: 'MB', durationSecs: 9 }, { title: 'Lib', artist: 'LA', album: 'MB', durationSecs: 5 }],
    ['the file tags when the library has none', null, { title: 'Meta', durationSecs: 9 }, { title: 'Meta', durationSecs: 9 }],
    ['the file stem when nothing is known', null, null, { title: 'My.Song', durationSecs: 0 }]
  ])('%s', (_n, lib, meta, want) => {
    expect(entryForFile('/m/My.Song.mp3', lib, meta)).toEqual({ path: '/m/My.Song.mp3', softScore: 0, ...want });
  });

  it('falls back to the stem when the library cannot be asked', () => {
    expect(entryForFile('C:\\m\\x.wav', null, null, true)).toEqual({ path: 'C:\\m\\x.wav', title: 'x', durationSecs: 0, softScore: 0 });
    expect(stem('/a/b/noext')).toBe('noext');
  });
});

describe('segue maths', () => {
  it.each([
    [0, null, 'no overlap', 0],
    [2.5, { overlapMs: 2500, curve: 1 }, '-0:02 before end', (2.5 / 30) * 100],
    [30, { overlapMs: 30000, curve: 1 }, '-0:30 before end', 40]
  ])('overlap %s s', (secs, config, label, bar) => {
    expect(segueConfig(secs)).toEqual(config);
    expect(segueLabel(secs)).toBe(label);
    expect(segueBarPercent(secs)).toBeCloseTo(bar);
  });

  it('reads the saved overlap and starts the preview 2 s before the segue point', () => {
    expect(overlapOf(entry({ crossfadeOverride: { overlapMs: 4000, curve: 1 } }))).toBe(4);
    expect(overlapOf(undefined)).toBe(0);
    expect(previewStart(200, 4)).toBe(194);
    expect(previewStart(0, 4)).toBe(54);
    expect(previewStart(3, 4)).toBe(0);
  });

  it('refuses the preview without a PFL device, whatever the decks do', () => {
    expect(previewRefusal(null)).toMatch(/PFL \(cue\) output only, and no PFL device is set/);
    expect(previewRefusal('')).toMatch(/no PFL device is set/);
    expect(previewRefusal('Headphones')).toBeNull();
  });

  it('previews on the PFL output from 2 s before the segue point, the incoming track 2 s later', () => {
    const out = entry({ path: '/m/out.flac', title: 'Out', durationSecs: 200 });
    const into = entry({ path: '/m/in.flac', title: 'In', durationSecs: 0 });
    expect(pflPreviewArgs(out, into, 4)).toEqual({ outgoingPath: '/m/out.flac', outgoingStartSecs: 194, incomingPath: '/m/in.flac', incomingDelaySecs: 2 });
    expect(pflPreviewArgs({ ...out, durationSecs: 0 }, into, 0).outgoingStartSecs).toBe(58);
  });
});
