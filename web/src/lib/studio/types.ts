// Records shared by the studio page, the transition engine and the panels; the
// engine's own records come from the bridge.

export type { DeckId, DeckStateEvent, MeterUpdate, QueueEntry } from '$lib/bridge/records';
import type { DeckId } from '$lib/bridge/records';

// One track of the live queue, of a deck display and of an Auto DJ loop.
export interface LiveQueueItem {
  id: string;
  url?: string;
  // Items handed over by other parts may carry the path here instead of `url`.
  path?: string;
  file?: { path?: string };
  title: string;
  artist?: string;
  album?: string;
  genre?: string;
  year?: number;
  duration: number;
  musicalKey?: string;
  bpm?: number;
  coverArt?: string;
  waveformPeaks?: number[];
}

export const otherDeck = (d: DeckId): DeckId => (d === 'A' ? 'B' : 'A');

export function itemPath(item: LiveQueueItem | null | undefined): string | undefined {
  if (!item) return undefined;
  return item.url || item.file?.path || item.path || undefined;
}

// Durations on the page read m:ss, minutes unbounded.
export function formatTime(secs: number): string {
  const s = Number.isFinite(secs) && secs > 0 ? Math.floor(secs) : 0;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
