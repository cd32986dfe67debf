import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { allTagsStore, setTrackNote, setTrackTags, trackNotesStore, trackTagsStore } from './tags';

describe('tags and notes', () => {
  it('stores tags by path, drops an empty list and lists every tag once, sorted', () => {
    setTrackTags('/m/a.mp3', ['Morning', 'ads']);
    setTrackTags('/m/b.mp3', ['ads', 'Jingle']);
    expect(get(allTagsStore)).toEqual(['ads', 'Jingle', 'Morning']);
    setTrackTags('/m/a.mp3', []);
    expect(get(trackTagsStore)).toEqual({ '/m/b.mp3': ['ads', 'Jingle'] });
    expect(JSON.parse(localStorage.getItem('velko-track-tags')!)).toEqual({ '/m/b.mp3': ['ads', 'Jingle'] });
  });

  it('trims notes and deletes blank ones', () => {
    setTrackNote('/m/a.mp3', '  fade early  ');
    expect(get(trackNotesStore)).toEqual({ '/m/a.mp3': 'fade early' });
    setTrackNote('/m/a.mp3', '   ');
    expect(get(trackNotesStore)).toEqual({});
  });
});
