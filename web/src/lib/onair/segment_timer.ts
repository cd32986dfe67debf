// The segment countdown: set a length, tick every 100 ms, and once it runs out keep
// "00:00" for 1.2 s before the length and the fields clear (unless a new segment
// was set in between). Not stored: a reload of the page clears it.
//
//   const timer = new SegmentTimer(clock, (s) => (view = s));
//   timer.set('5', '0');  timer.reset();  timer.dispose();
import type { Clock } from '$lib/studio/frame_driver';
import { EXPIRED_CLEAR_MS, segmentLength } from './onair_logic';

export interface TimerState {
  lengthSecs: number;
  startMs: number | null;
  remainingMs: number;
  minutes: string;
  seconds: string;
}

export class SegmentTimer {
  state: TimerState = { lengthSecs: 0, startMs: null, remainingMs: 0, minutes: '', seconds: '' };
  private loopId = 0;
  private clearTimer = 0;

  constructor(
    private readonly clock: Pick<Clock, 'now' | 'setTimer' | 'clearTimer'>,
    private readonly onchange: (s: TimerState) => void
  ) {
    const loop = () => {
      this.step();
      this.loopId = this.clock.setTimer(loop, 100);
    };
    this.loopId = this.clock.setTimer(loop, 100);
  }

  private set_(patch: Partial<TimerState>) {
    this.state = { ...this.state, ...patch };
    this.onchange(this.state);
  }

  get running() {
    return this.state.startMs !== null;
  }

  setFields(minutes: string, seconds: string) {
    this.set_({ minutes, seconds });
  }

  set(minutes = this.state.minutes, seconds = this.state.seconds) {
    this.clock.clearTimer(this.clearTimer);
    const lengthSecs = segmentLength(minutes, seconds);
    if (lengthSecs > 0) this.set_({ lengthSecs, startMs: this.clock.now(), remainingMs: lengthSecs * 1000, minutes, seconds });
    else this.set_({ lengthSecs: 0, startMs: null, remainingMs: 0, minutes, seconds });
  }

  reset() {
    this.clock.clearTimer(this.clearTimer);
    this.set_({ lengthSecs: 0, startMs: null, remainingMs: 0, minutes: '', seconds: '' });
  }

  private step() {
    const { startMs, lengthSecs } = this.state;
    if (startMs === null) return;
    const remainingMs = Math.max(0, lengthSecs * 1000 - (this.clock.now() - startMs));
    if (remainingMs > 0) {
      this.set_({ remainingMs });
      return;
    }
    this.set_({ remainingMs: 0, startMs: null });
    this.clearTimer = this.clock.setTimer(() => {
      if (this.state.startMs === null) this.set_({ lengthSecs: 0, minutes: '', seconds: '' });
    }, EXPIRED_CLEAR_MS);
  }

  dispose() {
    this.clock.clearTimer(this.loopId);
    this.clock.clearTimer(this.clearTimer);
  }
}
