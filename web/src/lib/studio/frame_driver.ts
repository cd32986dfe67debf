// Runs a step on the next display frame, or after a short timer when no frame
// comes: a hidden or minimised window gets no display frames, and the crossfade,
// the gap killer and the auto segue must still happen behind it.
//
//   const next = frameDriver(clock);
//   const cancel = next(() => step());   // whichever of frame and timer comes first

export interface Clock {
  now(): number;
  requestFrame(cb: () => void): number;
  cancelFrame(id: number): void;
  setTimer(cb: () => void, ms: number): number;
  clearTimer(id: number): void;
}

// Long enough that a visible window always runs on its frames, short enough that a
// hidden one still moves the crossfader several times a second.
export const FRAME_FALLBACK_MS = 100;

export function frameDriver(clock: Clock): (step: () => void) => () => void {
  return (step) => {
    let done = false;
    let frame = 0;
    let timer = 0;
    const finish = () => {
      done = true;
      clock.cancelFrame(frame);
      clock.clearTimer(timer);
    };
    const run = () => {
      if (done) return;
      finish();
      step();
    };
    frame = clock.requestFrame(run);
    timer = clock.setTimer(run, FRAME_FALLBACK_MS);
    return finish;
  };
}

export const browserClock: Clock = {
  now: () => Date.now(),
  requestFrame: (cb) => requestAnimationFrame(() => cb()),
  cancelFrame: (id) => cancelAnimationFrame(id),
  setTimer: (cb, ms) => window.setTimeout(cb, ms),
  clearTimer: (id) => window.clearTimeout(id)
};
