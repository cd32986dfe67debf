// The soundboard volume as the back end holds it. No command reads it back: the
// back end starts every run at 0.9 and keeps the last `set_soundboard_volume`
// (clamped to 0..2) without storing it, and this page is the only one that sends
// it. So the page knows the value from what it sent, for the page's life, which
// lasts as long as the back end's run; a cart wall mounted again starts from it.
//
//   slider.value = heldSoundboardVolume();
//   await sendSoundboardVolume(invoke, 0.5);

import type { Invoke } from '$lib/bridge';

// The back end's soundboard volume at the start of every run.
export const SOUNDBOARD_START_VOLUME = 0.9;

let held = SOUNDBOARD_START_VOLUME;

export const heldSoundboardVolume = () => held;

// Sends the gain; once the back end took it, it is the value held.
export async function sendSoundboardVolume(invoke: Invoke, gain: number): Promise<void> {
  await invoke('set_soundboard_volume', { gain });
  held = Math.min(2, Math.max(0, gain));
}

// Tests only: back to a fresh run of the back end.
export const resetHeldSoundboardVolume = () => (held = SOUNDBOARD_START_VOLUME);
