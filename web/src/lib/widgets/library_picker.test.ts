import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Invoke } from '$lib/bridge';
import { libraryTrack } from '$lib/testing/records';
import { LIBRARY_FOLDERS_KEY, PICKER_LIMIT, filterTracks, loadPickerLibrary, readCategories, selectedEntries, toggleAll, trackGenres, type PickerTrack } from './library_picker';

// An untitled file of unknown length reads as the engine answers it: an empty title, 0 s.
const tracks: PickerTrack[] = [
  libraryTrack({ path: '/music/rock/a.mp3', title: 'Anthem', artist: 'Band', album: 'Loud', genresJson: '["Rock","Pop"]', durationSecs: 200 }),
  libraryTrack({ path: '/music/jazz/b.mp3', title: 'Blue', artist: 'Trio', album: 'Night', genresJson: '["Jazz"]', durationSecs: 300 }),
  libraryTrack({ path: '/jingles/c.wav', title: '', genresJson: 'not json', durationSecs: 0 }),
  libraryTrack({ path: '/music/rock/d.mp3', title: 'Drive', artist: 'Anthem Crew', genresJson: '["Rock"]', durationSecs: 180 })
];
const paths = (list: PickerTrack[]) => list.map((t) => t.path);

describe('library picker filters', () => {
  it.each([
    [{ categoryPaths: null, genre: null, search: '' }, ['/music/rock/a.mp3', '/music/jazz/b.mp3', '/jingles/c.wav', '/music/rock/d.mp3']],
    [{ categoryPaths: ['/music/rock/'], genre: null, search: '' }, ['/music/rock/a.mp3', '/music/rock/d.mp3']],
    [{ categoryPaths: ['/jingles', '/music/jazz'], genre: null, search: '' }, ['/music/jazz/b.mp3', '/jingles/c.wav']],
    [{ categoryPaths: [], genre: null, search: '' }, []],
    [{ categoryPaths: null, genre: 'Rock', search: '' }, ['/music/rock/a.mp3', '/music/rock/d.mp3']],
    [{ categoryPaths: null, genre: 'Pop', search: '' }, ['/music/rock/a.mp3']],
    // Title, artist or album, ignoring case, trimmed.
    [{ categoryPaths: null, genre: null, search: '  anthem ' }, ['/music/rock/a.mp3', '/music/rock/d.mp3']],
    [{ categoryPaths: null, genre: null, search: 'NIGHT' }, ['/music/jazz/b.mp3']],
    [{ categoryPaths: ['/music/rock/'], genre: 'Rock', search: 'drive' }, ['/music/rock/d.mp3']]
  ])('%j keeps %j', (filter, kept) => {
    expect(paths(filterTracks(tracks, filter))).toEqual(kept);
  });

  it('reads genres from the stored list and none from an unreadable one', () => {
    expect(trackGenres(tracks[0])).toEqual(['Rock', 'Pop']);
    expect(trackGenres(tracks[2])).toEqual([]);
    expect(trackGenres({ genresJson: '{"a":1}' })).toEqual([]);
  });

  it('select all takes every shown track, and clears them once all are selected', () => {
    const shown = tracks.slice(0, 2);
    const some = toggleAll(new Set(['/jingles/c.wav']), shown);
    expect([...some].sort()).toEqual(['/jingles/c.wav', '/music/jazz/b.mp3', '/music/rock/a.mp3']);
    expect([...toggleAll(some, shown)]).toEqual(['/jingles/c.wav']);
  });

  it('inserts the selection in library order, whatever order it was clicked in', () => {
    const entries = selectedEntries(tracks, new Set(['/music/rock/d.mp3', '/jingles/c.wav']));
    expect(entries).toEqual([
      { path: '/jingles/c.wav', title: '', artist: null, album: null, durationSecs: 0, softScore: 0, coverArt: null },
      { path: '/music/rock/d.mp3', title: 'Drive', artist: 'Anthem Crew', album: null, durationSecs: 180, softScore: 0, coverArt: null }
    ]);
  });
});

describe('library picker loading', () => {
  afterEach(() => localStorage.clear());

  it('asks for at most 5000 tracks by title, and the genres, together', async () => {
    const invoke = vi.fn(async (name: string, ..._args: unknown[]) => (name === 'get_library_tracks' ? tracks : ['Jazz', 'Rock']));
    const r = await loadPickerLibrary(invoke as unknown as Invoke);
    expect(invoke.mock.calls).toEqual([['get_library_tracks', { filter: { query: null, genre: null, sort: 'title', limit: PICKER_LIMIT, offset: 0 } }], ['get_library_genres']]);
    expect(PICKER_LIMIT).toBe(5000);
    expect(r).toEqual({ tracks, genres: ['Jazz', 'Rock'] });
  });

  it('a failed request leaves its list empty and the other one shown', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const r = await loadPickerLibrary((async (name: string) => {
      if (name === 'get_library_genres') throw 'Database is not ready or failed to open';
      return tracks;
    }) as unknown as Invoke);
    expect(r).toEqual({ tracks, genres: [] });
    expect(warn).toHaveBeenCalledOnce();
    warn.mockRestore();
  });

  it('reads the folder categories, skipping what is not one', () => {
    localStorage.setItem(LIBRARY_FOLDERS_KEY, JSON.stringify([{ id: 'c1', name: 'Rock', paths: ['/music/rock/'] }, { id: 'c2', name: 'Bad' }, 7]));
    expect(readCategories()).toEqual([{ id: 'c1', name: 'Rock', paths: ['/music/rock/'] }]);
    localStorage.setItem(LIBRARY_FOLDERS_KEY, '{broken');
    expect(readCategories()).toEqual([]);
  });
});
