import { describe, expect, it } from 'vitest';
import { entry, queueSlot } from '$lib/testing/records';
import { followQueue, queueItemOf } from './queue_follow';
import type { LiveQueueItem, QueueEntry } from './types';

const slot = (n: number, path = `/m/${n}.wav`): QueueEntry => queueSlot(`s${n}`, { path, title: `T${n}`, durationSecs: 30 });
const page = (id: string, path: string): LiveQueueItem => ({ id, url: path, title: id, duration: 30, waveformPeaks: [1] });

describe('queueItemOf', () => {
  it('reads the track under entry', () => {
    const s: QueueEntry = {
      slotId: 'a1',
      entry: entry({ path: '/m/x.flac', title: 'X', artist: 'Band', album: null, durationSecs: 201.5, bpm: 120, musicalKey: '8A' }),
      priority: 'urgent'
    };
    expect(queueItemOf(s)).toEqual({ id: 'a1', url: '/m/x.flac', title: 'X', artist: 'Band', duration: 201.5, bpm: 120, musicalKey: '8A' });
  });
});

describe('followQueue', () => {
  it.each([
    ['the same files in the same order', [page('p1', '/m/1.wav'), page('p2', '/m/2.wav')], [slot(1), slot(2)], null],
    ['an entry put in front', [page('p1', '/m/1.wav')], [slot(9), slot(1)], ['s9', 'p1']],
    ['a reordered queue keeps its items', [page('p1', '/m/1.wav'), page('p2', '/m/2.wav')], [slot(2), slot(1)], ['p2', 'p1']],
    ['the same file twice', [page('p1', '/m/1.wav')], [slot(1), slot(7, '/m/1.wav')], ['p1', 's7']],
    ['entries taken away', [page('p1', '/m/1.wav'), page('p2', '/m/2.wav')], [slot(2)], ['p2']],
    ['an emptied queue', [page('p1', '/m/1.wav')], [], []]
  ] as [string, LiveQueueItem[], QueueEntry[], string[] | null][])('%s', (_, current, slots, ids) => {
    const next = followQueue(current, slots);
    expect(next && next.map((q) => q.id)).toEqual(ids);
    // A kept item is the page's own, with its peaks.
    for (const q of next ?? []) if (q.id.startsWith('p')) expect(q.waveformPeaks).toEqual([1]);
  });
});
