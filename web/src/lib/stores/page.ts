// The page's shared stores, one each for the life of the page.
import { writable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import type { LiveQueueItem } from '$lib/studio/types';
import { createSettingsStore } from './settings';

export const settingsStore = createSettingsStore({ invoke: (name, args) => invoke(name, args ?? {}) });

// Tracks other workspaces hand to the live queue; the broadcast workspace drains it.
export const liveQueueHandoff = writable<LiveQueueItem[]>([]);
export function sendToLiveQueue(tracks: LiveQueueItem[]) {
  if (tracks.length > 0) liveQueueHandoff.set(tracks);
}
