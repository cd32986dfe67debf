import { describe, expect, it } from 'vitest';
import { CoverCache } from './cover_cache.svelte';

const settle = () => new Promise<void>((r) => setImmediate(r));

describe('the cover cache', () => {
  it('asks at most six at a time, in order, and shows the answer to every reader of a path', async () => {
    const pending: { path: string; answer: (c: string | null) => void }[] = [];
    const asked: string[] = [];
    const cache = new CoverCache((path) => {
      asked.push(path);
      return new Promise((answer) => pending.push({ path, answer }));
    });
    // Whatever the markup reads of a path's cover, seen after each change.
    const seen: unknown[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        seen.push(cache.lookup('/m/1.mp3'));
      });
    });
    for (let i = 1; i <= 8; i++) cache.want(`/m/${i}.mp3`);
    cache.want('/m/1.mp3');
    expect(asked).toEqual(['/m/1.mp3', '/m/2.mp3', '/m/3.mp3', '/m/4.mp3', '/m/5.mp3', '/m/6.mp3']);
    pending[0].answer('data:image/png;base64,AA');
    await settle();
    expect(asked.at(-1)).toBe('/m/7.mp3');
    expect(seen).toEqual([{ known: false }, { known: true, cover: 'data:image/png;base64,AA' }]);
    // Known now: nothing is asked again.
    cache.want('/m/1.mp3');
    expect(cache.lookup('/m/1.mp3')).toEqual({ known: true, cover: 'data:image/png;base64,AA' });
    expect(asked.filter((p) => p === '/m/1.mp3')).toHaveLength(1);
    stop();
  });

  it('counts a failure as no cover', async () => {
    const cache = new CoverCache(() => Promise.reject('Unsupported audio format'));
    cache.want('/m/a.wav');
    await settle();
    expect(cache.lookup('/m/a.wav')).toEqual({ known: true, cover: null });
  });
});
