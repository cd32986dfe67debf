// Waveforms for tracks just added to the queue: one request at a time, in
// order, each stored on its queue item if the item is still queued.
import type { Invoke } from '$lib/bridge';
import { itemPath, type LiveQueueItem } from './types';

export async function fetchQueuePeaks(items: LiveQueueItem[], invoke: Invoke, stillQueued: (id: string) => boolean, store: (id: string, peaks: number[]) => void): Promise<void> {
  for (const item of items) {
    const path = itemPath(item);
    if (item.waveformPeaks?.length || !path || !stillQueued(item.id)) continue;
    try {
      const peaks = await invoke('generate_waveform', { filePath: path, numBuckets: 200 });
      if (stillQueued(item.id)) store(item.id, peaks);
    } catch {
      // No waveform: the deck shows "No Signal" until it loads the track.
    }
  }
}
