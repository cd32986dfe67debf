import { describe, expect, it } from 'vitest';
import { tableInvoke } from '$lib/testing/fake_engine';
import { fetchQueuePeaks } from './queue_peaks';

describe('queue waveforms', () => {
  it('asks one at a time, skips items that have peaks or left the queue, keeps going after a failure', async () => {
    let inFlight = 0;
    let most = 0;
    const asked: string[] = [];
    const queued = new Set(['a', 'b', 'd']);
    const stored: [string, number[]][] = [];
    await fetchQueuePeaks(
      [
        { id: 'a', url: '/m/a.wav', title: 'A', duration: 1 },
        { id: 'b', url: '/m/bad.wav', title: 'B', duration: 1 },
        { id: 'c', url: '/m/c.wav', title: 'C', duration: 1 },
        { id: 'd', url: '/m/d.wav', title: 'D', duration: 1, waveformPeaks: [1] }
      ],
      tableInvoke({
        generate_waveform: async ({ filePath }) => {
          most = Math.max(most, ++inFlight);
          asked.push(filePath);
          await Promise.resolve();
          inFlight--;
          if (filePath === '/m/bad.wav') throw 'Unsupported audio format';
          return [0.5, 1];
        }
      }).invoke,
      (id) => queued.has(id),
      (id, peaks) => stored.push([id, peaks])
    );
    expect(asked).toEqual(['/m/a.wav', '/m/bad.wav']);
    expect(stored).toEqual([['a', [0.5, 1]]]);
    expect(most).toBe(1);
  });
});
