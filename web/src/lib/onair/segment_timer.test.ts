import { describe, expect, it } from 'vitest';
import { FakeClock } from '$lib/testing/fake_clock';
import { SegmentTimer } from './segment_timer';

describe('SegmentTimer', () => {
  it('counts down, holds 00:00 for 1.2 s, then clears the length and the fields', async () => {
    const clock = new FakeClock();
    const t = new SegmentTimer(clock, () => {});
    t.set('0', '2');
    expect(t.state).toMatchObject({ lengthSecs: 2, remainingMs: 2000 });
    await clock.advance(1000, 100);
    expect(t.state.remainingMs).toBe(1000);
    await clock.advance(1000, 100);
    expect(t.state).toMatchObject({ remainingMs: 0, startMs: null, lengthSecs: 2, seconds: '2' });
    await clock.advance(1100, 100);
    expect(t.state.lengthSecs).toBe(2);
    await clock.advance(200, 100);
    expect(t.state).toMatchObject({ lengthSecs: 0, minutes: '', seconds: '' });
    t.dispose();
  });

  it('a segment set while the old one expires survives the clearing', async () => {
    const clock = new FakeClock();
    const t = new SegmentTimer(clock, () => {});
    t.set('0', '1');
    await clock.advance(1100, 100);
    t.set('5', '0');
    await clock.advance(2000, 100);
    expect(t.state).toMatchObject({ lengthSecs: 300, minutes: '5' });
    expect(t.running).toBe(true);
    t.reset();
    expect(t.state).toMatchObject({ lengthSecs: 0, startMs: null, remainingMs: 0 });
    t.dispose();
  });

  it('75 minutes last an hour; 0:00 sets nothing', () => {
    const clock = new FakeClock();
    const t = new SegmentTimer(clock, () => {});
    t.set('75', '');
    expect(t.state.lengthSecs).toBe(3600);
    t.set('0', '0');
    expect(t.running).toBe(false);
    t.dispose();
  });
});
