// The held peak of a level meter: a higher level takes the peak and restarts a
// 1500 ms timer, which then drops the peak to 0.
//
//   const hold = new PeakHold((p) => (peak = p));
//   hold.feed(level);   // on every level update
//   hold.dispose();     // when the meter goes
import { clamp01 } from './meter_math';

export const PEAK_HOLD_MS = 1500;

export interface PeakTimers {
  set(run: () => void, ms: number): unknown;
  clear(id: unknown): void;
}

const browserTimers: PeakTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (id) => clearTimeout(id as ReturnType<typeof setTimeout>)
};

export class PeakHold {
  peak = 0;
  private timer: unknown = null;

  constructor(
    private onchange: (peak: number) => void,
    private timers: PeakTimers = browserTimers
  ) {}

  feed(level: number) {
    const l = clamp01(level);
    if (l <= this.peak) return;
    this.peak = l;
    this.onchange(l);
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = this.timers.set(() => {
      this.timer = null;
      this.peak = 0;
      this.onchange(0);
    }, PEAK_HOLD_MS);
  }

  dispose() {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
  }
}
