// A clock for tests: time moves only when the test says so; display frames come
// every 16 ms while `frames` is on (a visible window) and never while it is off
// (a hidden or minimised one), and timers fire when their time is reached.
import type { Clock } from '$lib/studio/frame_driver';

export const settleMicrotasks = () => new Promise<void>((r) => setImmediate(r));

export class FakeClock implements Clock {
  time: number;
  frames = true;
  private nextId = 1;
  private pendingFrames = new Map<number, () => void>();
  private timers = new Map<number, { at: number; cb: () => void }>();

  constructor(start = Date.UTC(2026, 0, 5, 9, 0, 0)) {
    this.time = start;
  }

  now = () => this.time;
  requestFrame = (cb: () => void) => {
    const id = this.nextId++;
    this.pendingFrames.set(id, cb);
    return id;
  };
  cancelFrame = (id: number) => void this.pendingFrames.delete(id);
  setTimer = (cb: () => void, ms: number) => {
    const id = this.nextId++;
    this.timers.set(id, { at: this.time + Math.max(0, ms), cb });
    return id;
  };
  clearTimer = (id: number) => void this.timers.delete(id);

  get framesWaiting() {
    return this.pendingFrames.size;
  }

  // Runs the frames now waiting (one display frame), then settles the promises.
  async frame() {
    const due = [...this.pendingFrames.values()];
    this.pendingFrames.clear();
    for (const cb of due) cb();
    await settleMicrotasks();
  }

  // Moves time forward in 16 ms steps, running frames (when on) and due timers.
  async advance(ms: number, step = 16) {
    const end = this.time + ms;
    while (this.time < end) {
      this.time = Math.min(end, this.time + step);
      await this.fireTimers();
      if (this.frames) await this.frame();
    }
  }

  private async fireTimers() {
    for (;;) {
      const due = [...this.timers.entries()].filter(([, t]) => t.at <= this.time).sort((a, b) => a[1].at - b[1].at);
      if (due.length === 0) return;
      for (const [id, t] of due) {
        if (!this.timers.delete(id)) continue;
        t.cb();
      }
      await settleMicrotasks();
    }
  }
}
