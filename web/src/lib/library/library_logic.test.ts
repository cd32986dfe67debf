import { afterEach, describe, expect, it, vi } from 'vitest';
import { libraryTrack } from '$lib/testing/records';
import {
  cleanTag,
  debounce,
  displayFileName,
  filterTracks,
  formatChannels,
  formatSampleRate,
  formatTotalDuration,
  judgePaths,
  loadAllTracks,
  missingText,
  PAGE_SIZE,
  pageCount,
  pageRows,
  relocateExtensions,
  toQueueItem
} from './library_logic';
import type { LibraryTrack } from '$lib/bridge/records';
import { ScanProgress, scanPercent, type ScanView } from './scan_progress';
import { shellDropPaths } from './shell_drops';

const t = (id: number, path: string, extra: Partial<LibraryTrack> = {}): LibraryTrack => libraryTrack({ id, path, title: `T${id}`, durationSecs: 60, ...extra });

afterEach(() => vi.useRealTimers());

describe('the path rule', () => {
  it.each([
    ['a folder with a dot in its own name', { path: '/home/jane.doe', kind: 'folder' as const }, true],
    ['a folder below a dotted parent', { path: '/home/jane.doe/Music', kind: 'folder' as const }, true],
    ['an audio file in any case', { path: '/home/jane.doe/Song.FLAC', kind: 'file' as const }, true],
    ['an .aif file', { path: '/m/a.aif', kind: 'file' as const }, true],
    ['a file that is not audio', { path: '/m/notes.txt', kind: 'file' as const }, false],
    ['a file without an extension', { path: '/m/README', kind: 'file' as const }, false],
    ['a bare path the scan will judge', { path: '/srv/audio.v2', kind: 'unknown' as const }, true],
    ['an empty path', { path: '', kind: 'folder' as const }, false]
  ])('%s', (_name, p, kept) => {
    expect(judgePaths([p])).toEqual(kept ? [p.path] : []);
  });

  it('judges a desktop drop by the folders the shell found on disk, not by the names', () => {
    const paths = ['/home/jane.doe', '/home/jane.doe/notes.txt', '/home/jane.doe/Song.mp3', '/srv/README', '/srv/ads'];
    expect(judgePaths(shellDropPaths(paths, ['/home/jane.doe', '/srv/ads']))).toEqual(['/home/jane.doe', '/home/jane.doe/Song.mp3', '/srv/ads']);
    // A report without the list leaves every path to the scan.
    expect(judgePaths(shellDropPaths(paths))).toEqual(paths);
  });

  it('keeps each path once, in order of first appearance', () => {
    expect(
      judgePaths([
        { path: '/b', kind: 'folder' },
        { path: '/a.mp3', kind: 'file' },
        { path: '/b', kind: 'folder' }
      ])
    ).toEqual(['/b', '/a.mp3']);
  });
});

describe('client-side filters', () => {
  const tracks = [t(1, '/music/rock/a.mp3', { genresJson: '["Rock"]' }), t(2, '/music/jazz/b.mp3', { genresJson: '["Jazz"]' }), t(3, '/fx/c.wav')];
  const tags = { '/fx/c.wav': ['Rock', 'sting'] };

  it.each([
    ['no filter', { folderPaths: null, tagFilter: '' }, [1, 2, 3]],
    ['a category by path prefix', { folderPaths: ['/music/'], tagFilter: '' }, [1, 2]],
    ['a category without paths shows nothing', { folderPaths: [], tagFilter: '' }, []],
    ['a tag and a genre of the same text select alike', { folderPaths: null, tagFilter: 'Rock' }, [1, 3]],
    ['category and tag together', { folderPaths: ['/fx'], tagFilter: 'sting' }, [3]]
  ])('%s', (_name, opts, ids) => {
    expect(filterTracks(tracks, { ...opts, tags }).map((x) => x.id)).toEqual(ids);
  });

  it('reads a genre from unreadable JSON as none', () => {
    expect(filterTracks([t(9, '/x.mp3', { genresJson: '{oops' })], { folderPaths: null, tagFilter: 'Rock', tags: {} })).toEqual([]);
  });
});

describe('formatters', () => {
  it.each([
    [displayFileName('/m/My%20Song.mp3'), 'My Song.mp3'],
    [displayFileName('/m/bad%E0.mp3'), 'bad%E0.mp3'],
    [displayFileName('/m/noext'), null],
    [displayFileName('/m/api.mp3'), null],
    [displayFileName('/m/a.mp3?x=1'), null],
    [displayFileName('C:\\m\\win.wav'), 'win.wav'],
    [formatSampleRate(48000), '48 kHz'],
    [formatSampleRate(44100), '44.1 kHz'],
    [formatSampleRate(null), '44.1 kHz'],
    [formatChannels(1), 'Mono'],
    [formatChannels(undefined), 'Stereo'],
    [formatChannels(6), '6 Channels'],
    [formatTotalDuration(undefined), '—'],
    [formatTotalDuration(59 * 60 + 59), '59m'],
    [formatTotalDuration(3 * 3600 + 5 * 60), '3h 5m'],
    [missingText(1), '1 Track Missing'],
    [missingText(3), '3 Tracks Missing']
  ])('%s is %s', (got, want) => expect(got).toBe(want));

  it('offers the track’s own extension first when relocating', () => {
    expect(relocateExtensions('/a/b.flac')[0]).toBe('flac');
    expect(relocateExtensions('/a/b')[0]).toBe('mp3');
  });

  it('cleans tag input', () => {
    expect(cleanTag('  ##drive ', [])).toBe('drive');
    expect(cleanTag('#', [])).toBeNull();
    expect(cleanTag('drive', ['drive'])).toBeNull();
  });
});

describe('the queue hand-off', () => {
  it('carries the record’s fields, peaks only when there are some, and the cached cover', () => {
    const item = toQueueItem(t(7, '/m/a.mp3', { artist: 'X', album: null, year: 1999, genresJson: '["Pop"]', waveformPeaksJson: '[0.1,0.5]' }), 'data:img');
    expect(item).toEqual({ id: '7', title: 'T7', duration: 60, url: '/m/a.mp3', artist: 'X', genre: 'Pop', year: 1999, waveformPeaks: [0.1, 0.5], coverArt: 'data:img' });
    expect(toQueueItem(t(8, '/m/b.mp3', { waveformPeaksJson: '[]' }), null).waveformPeaks).toBeUndefined();
  });
});

describe('paging', () => {
  it('reads every page of a library larger than one answer', async () => {
    const all = Array.from({ length: 2 * PAGE_SIZE + 5 }, (_, i) => t(i, `/m/${i}.mp3`));
    const asked: Record<string, unknown>[] = [];
    const got = await loadAllTracks(
      async (f) => {
        asked.push(f);
        return all.slice(Number(f.offset), Number(f.offset) + Number(f.limit));
      },
      { query: 'x', sort: 'artist' }
    );
    expect(got).toHaveLength(all.length);
    expect(asked.map((a) => a.offset)).toEqual([0, PAGE_SIZE, 2 * PAGE_SIZE]);
    expect(asked[0]).toEqual({ query: 'x', genre: null, sort: 'artist', limit: PAGE_SIZE, offset: 0 });
  });

  it('gives up when a newer load began', async () => {
    expect(
      await loadAllTracks(
        async () => [],
        { query: null, sort: 'title' },
        () => false
      )
    ).toBeNull();
  });

  it('splits the rows into screen pages', () => {
    expect(pageCount(0)).toBe(1);
    expect(pageCount(401)).toBe(3);
    expect(pageRows([...Array(401).keys()], 2)).toEqual([400]);
  });

  it('debounces a burst of keystrokes into one call', () => {
    vi.useFakeTimers();
    const run = vi.fn();
    const later = debounce(150, run);
    later('a');
    vi.advanceTimersByTime(100);
    later('ab');
    vi.advanceTimersByTime(149);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledExactlyOnceWith('ab');
  });
});

describe('scan progress', () => {
  it('shows counts and reloads once, 600 ms after the last of the final progress and the completion', () => {
    vi.useFakeTimers();
    const reload = vi.fn();
    let view: ScanView | null = null;
    const scan = new ScanProgress(reload, (v) => (view = v));
    scan.progress({ scanned: 1, total: 2, currentFile: '/m/dir/a.mp3' });
    expect(view).toEqual({ scanning: true, scanned: 1, total: 2, currentFile: 'a.mp3' });
    expect(scanPercent(view!)).toBe(50);
    scan.progress({ scanned: 2, total: 2, currentFile: 'C:\\m\\b.mp3' });
    vi.advanceTimersByTime(400);
    scan.complete();
    vi.advanceTimersByTime(599);
    expect(reload).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(reload).toHaveBeenCalledOnce();
    expect(view!.scanning).toBe(false);
    vi.advanceTimersByTime(5000);
    expect(reload).toHaveBeenCalledOnce();
  });

  it('a progress event cancels a pending finish; a total of 0 shows 0 %', () => {
    vi.useFakeTimers();
    const reload = vi.fn();
    const scan = new ScanProgress(reload, () => {});
    scan.complete();
    scan.progress({ scanned: 0, total: 0, currentFile: '' });
    vi.advanceTimersByTime(1000);
    expect(reload).not.toHaveBeenCalled();
    expect(scanPercent(scan.view)).toBe(0);
  });
});
