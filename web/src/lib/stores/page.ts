// The page's shared stores, one each for the life of the page.
import { writable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import type { LiveQueueItem } from '$lib/studio/types';
import { createSettingsStore } from './settings';
import { localStore } from './local_storage';
import type { LoopBehaviour, LoopSource } from '$lib/studio/auto_dj';

export const settingsStore = createSettingsStore({ invoke });

// Tracks other workspaces hand to the live queue; the broadcast workspace drains it.
export const liveQueueHandoff = writable<LiveQueueItem[]>([]);
export function sendToLiveQueue(tracks: LiveQueueItem[]) {
  if (tracks.length > 0) liveQueueHandoff.set(tracks);
}

// The Auto DJ loop source: a regular playlist's tracks, or a smart playlist.
export const loopingPlaylistStore = localStore<LoopSource | null>('velko-looping-playlist', null);
export const setLoopingPlaylist = (tracks: LiveQueueItem[], name: string) => loopingPlaylistStore.set({ tracks, name });
export const setSmartLoop = (tracks: LiveQueueItem[], name: string, smartId: string, behaviour: LoopBehaviour) => loopingPlaylistStore.set({ tracks, name, smartId, behaviour });
export const clearLoop = () => loopingPlaylistStore.set(null);
