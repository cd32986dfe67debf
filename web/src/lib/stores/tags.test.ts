import { describe, expect, it } from 'vitest';
import { allTagsStore, setTrackNote, setTrackTags, trackNotesStore, trackTagsStore } from './tags.svelte';

describe('tags and notes', () => {
  it('stores tags by path, drops an empty list and lists every tag once, sorted', () => {
    setTrackTags('/m/a.mp3', ['Morning', 'ads']);
    setTrackTags('/m/b.mp3', ['ads', 'Jingle']);
    expect(allTagsStore.current).toEqual(['ads', 'Jingle', 'Morning']);
    setTrackTags('/m/a.mp3', []);
    expect(trackTagsStore.current).toEqual({ '/m/b.mp3': ['ads', 'Jingle'] });
    expect(JSON.parse(localStorage.getItem('velko-track-tags')!)).toEqual({ '/m/b.mp3': ['ads', 'Jingle'] });
  });

  it('trims notes and deletes blank ones', () => {
    setTrackNote('/m/a.mp3', '  fade early  ');
    expect(trackNotesStore.current).toEqual({ '/m/a.mp3': 'fade early' });
    setTrackNote('/m/a.mp3', '   ');
    expect(trackNotesStore.current).toEqual({});
  });
});
