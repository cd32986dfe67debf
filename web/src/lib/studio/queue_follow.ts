// The live queue as the back end holds it: its slots turned into queue items, and
// the page's queue brought in line with a snapshot of the back end's ("queue-changed"),
// which the schedule and scripts change as well as the page.
//
//   queueItemOf({ slotId: 's1', entry: { path: '/m/a.flac', title: 'A', durationSecs: 61 }, priority: 'normal' });
//   followQueue(page, snapshot);   // the new queue, or null when the page already matches it
import { itemPath, type LiveQueueItem, type QueueEntry } from './types';

export function queueItemOf(slot: QueueEntry): LiveQueueItem {
  const e = slot.entry;
  const item: LiveQueueItem = { id: slot.slotId, title: e.title, duration: Number(e.durationSecs) || 0, url: e.path };
  if (e.artist != null) item.artist = e.artist;
  if (e.album) item.album = e.album;
  if (e.bpm != null) item.bpm = e.bpm;
  if (e.musicalKey) item.musicalKey = e.musicalKey;
  return item;
}

// The back end's order wins. A page item stays (with its id, cover and peaks) for each
// slot of the same file; a slot the page does not hold becomes a new item.
export function followQueue(page: LiveQueueItem[], slots: QueueEntry[]): LiveQueueItem[] | null {
  if (page.length === slots.length && slots.every((s, i) => itemPath(page[i]) === s.entry.path)) return null;
  const unused = [...page];
  return slots.map((s) => {
    const at = unused.findIndex((q) => itemPath(q) === s.entry.path);
    if (at < 0) return queueItemOf(s);
    const [kept] = unused.splice(at, 1);
    return kept;
  });
}
