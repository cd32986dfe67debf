// The operator's tags and notes on tracks, by file path, kept in local storage.
import { derived } from 'svelte/store';
import { localStore } from './local_storage';

export const trackTagsStore = localStore<Record<string, string[]>>('velko-track-tags', {});
export const trackNotesStore = localStore<Record<string, string>>('velko-track-notes', {});

// Every distinct tag, in the reader's alphabetical order.
export const allTagsStore = derived(trackTagsStore, (tags) => [...new Set(Object.values(tags).flat())].sort((a, b) => a.localeCompare(b)));

export function setTrackTags(path: string, tags: string[]) {
  trackTagsStore.update((all) => {
    const next = { ...all };
    if (tags.length === 0) delete next[path];
    else next[path] = [...tags];
    return next;
  });
}

export function setTrackNote(path: string, text: string) {
  trackNotesStore.update((all) => {
    const next = { ...all };
    const note = text.trim();
    if (note) next[path] = note;
    else delete next[path];
    return next;
  });
}
