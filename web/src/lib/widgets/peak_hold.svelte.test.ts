import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { PEAK_HOLD_MS, PeakHold } from './peak_hold';
import StereoMeter from './StereoMeter.svelte';
import MasterMeter from './MasterMeter.svelte';

describe('peak hold', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('holds the highest level for 1500 ms after the last new peak, then drops to 0', () => {
    const seen: number[] = [];
    const hold = new PeakHold((p) => seen.push(p));
    hold.feed(0.5);
    vi.advanceTimersByTime(1000);
    hold.feed(0.3); // lower: no change, the timer keeps running
    expect(hold.peak).toBe(0.5);
    vi.advanceTimersByTime(499);
    expect(hold.peak).toBe(0.5);
    vi.advanceTimersByTime(1);
    expect(hold.peak).toBe(0);
    hold.feed(0.4);
    vi.advanceTimersByTime(1400);
    hold.feed(0.9); // a new peak restarts the hold
    vi.advanceTimersByTime(PEAK_HOLD_MS - 1);
    expect(hold.peak).toBe(0.9);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual([0.5, 0, 0.4, 0.9, 0]);
  });

  it('takes no peak from silence or a broken level, and a disposed hold never fires', () => {
    const seen: number[] = [];
    const hold = new PeakHold((p) => seen.push(p));
    for (const l of [0, -1, Number.NaN]) hold.feed(l);
    hold.feed(3); // clamped
    expect(seen).toEqual([1]);
    hold.dispose();
    vi.advanceTimersByTime(PEAK_HOLD_MS * 2);
    expect(seen).toEqual([1]);
  });

  it('the meters draw the held peak and lose it after the hold', () => {
    const target = document.body;
    const props = $state({ level: 0.5 });
    const stereo = mount(StereoMeter, { target, props });
    const master = mount(MasterMeter, { target, props });
    flushSync();
    props.level = 0.1;
    flushSync();
    const peakOf = (id: string) => target.querySelector(`[data-testid=${id}]`)!.getAttribute('data-peak');
    expect(peakOf('stereo-meter')).toBe('0.5');
    expect(peakOf('master-meter')).toBe('17'); // the segment of 0.5
    vi.advanceTimersByTime(PEAK_HOLD_MS);
    flushSync();
    expect(peakOf('stereo-meter')).toBe('0');
    expect(peakOf('master-meter')).toBe('0');
    unmount(stereo);
    unmount(master);
  });
});
