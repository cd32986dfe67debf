// The operator's tags and notes on tracks, by file path, kept in local storage.
import { derived, Kept } from './state.svelte';

export const trackTagsStore = new Kept<Record<string, string[]>>('velko-track-tags', {});
export const trackNotesStore = new Kept<Record<string, string>>('velko-track-notes', {});

// Every distinct tag, in the reader's alphabetical order.
export const allTagsStore = derived(() => [...new Set(Object.values(trackTagsStore.current).flat())].sort((a, b) => a.localeCompare(b)));

export function setTrackTags(path: string, tags: string[]) {
  const next = { ...trackTagsStore.current };
  if (tags.length === 0) delete next[path];
  else next[path] = [...tags];
  trackTagsStore.current = next;
}

export function setTrackNote(path: string, text: string) {
  const next = { ...trackNotesStore.current };
  const note = text.trim();
  if (note) next[path] = note;
  else delete next[path];
  trackNotesStore.current = next;
}
