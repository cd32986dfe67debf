// The presenter's tools as the live workspace holds them: the segment timer, the
// program session (with its elapsed time) and whether the script panel is open.
// The mixer column's SCRIPT, TIMER and SHOW buttons, the session bar above the
// queue and the dialogs all read and change this one object. Nothing is stored: a
// reload of the page ends a session and clears the timer.
//
//   const onair = new OnAirState(browserClock);
//   onair.timerButton();          // resets a running segment, else opens the dialog
//   onair.setConclude(() => dialog.handleEndShow());   // the session dialog's conclude
//   onair.dispose();
//
// Thread contract: the page's one thread.
import type { Clock } from '$lib/studio/frame_driver';
import { SegmentTimer, type TimerState } from './segment_timer';
import { capField, MAX_MINUTES, MAX_SECONDS, type ProgramSession } from './onair_logic';

export const ELAPSED_TICK_MS = 1000;

export class OnAirState {
  timerView = $state.raw<TimerState>({ lengthSecs: 0, startMs: null, remainingMs: 0, minutes: '', seconds: '' });
  timerOpen = $state(false);
  sessionOpen = $state(false);
  session = $state<ProgramSession | null>(null);
  recording = $state(false);
  active = $state(false);
  elapsed = $state(0);
  scriptOpen = $state(false);

  private readonly timer: SegmentTimer;
  private elapsedId = 0;
  private conclude: (() => Promise<void>) | null = null;

  constructor(private readonly clock: Pick<Clock, 'now' | 'setTimer' | 'clearTimer'>) {
    this.timer = new SegmentTimer(clock, (s) => (this.timerView = s));
    const tick = () => {
      this.tickElapsed();
      this.elapsedId = clock.setTimer(tick, ELAPSED_TICK_MS);
    };
    this.elapsedId = clock.setTimer(tick, ELAPSED_TICK_MS);
  }

  get timerRunning() {
    return this.timerView.startMs !== null;
  }

  // The TIMER button: a running segment is reset; otherwise the fields are cleared
  // and the dialog opens.
  timerButton() {
    if (this.timer.running) this.timer.reset();
    else {
      this.timer.setFields('', '');
      this.timerOpen = true;
    }
  }

  // The timer key: reset a running segment, else open or close the dialog.
  toggleTimer() {
    if (this.timer.running) this.timer.reset();
    else if (this.timerOpen) this.timerOpen = false;
    else this.timerButton();
  }

  escape() {
    this.timerOpen = false;
  }

  setTimer() {
    this.timer.set();
    this.timerOpen = false;
  }

  resetTimer() {
    this.timer.reset();
    this.timerOpen = false;
  }

  // A typed or stepped field value, capped at 60 minutes or 59 seconds; answers
  // what the field must show.
  setField(which: 'minutes' | 'seconds', text: string): string {
    const capped = capField(text, which === 'minutes' ? MAX_MINUTES : MAX_SECONDS);
    if (which === 'minutes') this.timer.setFields(capped, this.timerView.seconds);
    else this.timer.setFields(this.timerView.minutes, capped);
    return capped;
  }

  toggleScript() {
    this.scriptOpen = !this.scriptOpen;
  }

  openSession() {
    this.sessionOpen = true;
  }

  // The session dialog owns the conclusion (its confirmation and the recorder stop);
  // the session bar's "Wrap Program" reaches it through here.
  setConclude(fn: (() => Promise<void>) | null) {
    this.conclude = fn;
  }

  async wrapProgram() {
    await this.conclude?.();
  }

  private tickElapsed() {
    const started = this.active && this.session?.started_at ? Date.parse(this.session.started_at) : NaN;
    this.elapsed = Number.isFinite(started) ? Math.max(0, Math.floor((this.clock.now() - started) / 1000)) : 0;
  }

  dispose() {
    this.clock.clearTimer(this.elapsedId);
    this.timer.dispose();
    this.conclude = null;
  }
}
