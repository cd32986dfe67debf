// The page's shared state, one each for the life of the page.
import { invoke } from '$lib/bridge';
import type { LiveQueueItem } from '$lib/studio/types';
import { createSettingsStore } from './settings.svelte';
import { Kept, Shared } from './state.svelte';
import type { LoopBehaviour, LoopSource } from '$lib/studio/auto_dj';

export const settingsStore = createSettingsStore({ invoke });

// Tracks other workspaces hand to the live queue; the broadcast workspace drains it.
export const liveQueueHandoff = new Shared<LiveQueueItem[]>([]);
export function sendToLiveQueue(tracks: LiveQueueItem[]) {
  if (tracks.length > 0) liveQueueHandoff.current = tracks;
}

// The Auto DJ loop source: a regular playlist's tracks, or a smart playlist.
export const loopingPlaylistStore = new Kept<LoopSource | null>('velko-looping-playlist', null);
export const setLoopingPlaylist = (tracks: LiveQueueItem[], name: string) => (loopingPlaylistStore.current = { tracks, name });
export const setSmartLoop = (tracks: LiveQueueItem[], name: string, smartId: string, behaviour: LoopBehaviour) => (loopingPlaylistStore.current = { tracks, name, smartId, behaviour });
export const clearLoop = () => (loopingPlaylistStore.current = null);
