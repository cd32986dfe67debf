import { describe, expect, it } from 'vitest';
import { CoverCache } from './cover_cache';

const settle = () => new Promise<void>((r) => setImmediate(r));

describe('the cover cache', () => {
  it('asks at most six at a time, in order, and tells every listener of a path', async () => {
    const pending: { path: string; answer: (c: string | null) => void }[] = [];
    const asked: string[] = [];
    const cache = new CoverCache((path) => {
      asked.push(path);
      return new Promise((answer) => pending.push({ path, answer }));
    });
    const heard: [string, string | null][] = [];
    for (let i = 1; i <= 8; i++) cache.subscribe(`/m/${i}.mp3`, (c) => heard.push([`/m/${i}.mp3`, c]));
    cache.subscribe('/m/1.mp3', (c) => heard.push(['again', c]));
    expect(asked).toEqual(['/m/1.mp3', '/m/2.mp3', '/m/3.mp3', '/m/4.mp3', '/m/5.mp3', '/m/6.mp3']);
    pending[0].answer('data:image/png;base64,AA');
    await settle();
    expect(asked.at(-1)).toBe('/m/7.mp3');
    expect(heard).toEqual([
      ['/m/1.mp3', 'data:image/png;base64,AA'],
      ['again', 'data:image/png;base64,AA']
    ]);
    // Known now: a new listener hears it at once, nothing is asked again.
    let now: string | null | undefined;
    cache.subscribe('/m/1.mp3', (c) => (now = c));
    expect(now).toBe('data:image/png;base64,AA');
    expect(asked.filter((p) => p === '/m/1.mp3')).toHaveLength(1);
  });

  it('counts a failure as no cover', async () => {
    const cache = new CoverCache(() => Promise.reject('Unsupported audio format'));
    let got: string | null | undefined = 'x';
    cache.subscribe('/m/a.wav', (c) => (got = c));
    await settle();
    expect(got).toBeNull();
    expect(cache.lookup('/m/a.wav')).toEqual({ known: true, cover: null });
  });
});
