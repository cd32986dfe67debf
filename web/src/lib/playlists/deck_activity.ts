// Whether either on-air deck is playing, from the engine's "deck-state-changed"
// reports (a playing deck reports on every tick).
import { readable } from 'svelte/store';
import { listen } from '$lib/bridge';

export const decksPlaying = readable<Record<string, boolean>>({}, (set) => {
  const state: Record<string, boolean> = {};
  let stop: (() => void) | null = null;
  let gone = false;
  void listen<{ deck: string; state: string }>('deck-state-changed', (e) => {
    const playing = e.payload.state === 'playing';
    const deck = e.payload.deck === 'A' ? 'A' : 'B';
    if (state[deck] === playing) return;
    state[deck] = playing;
    set({ ...state });
  }).then((s) => (gone ? s() : (stop = s)));
  return () => {
    gone = true;
    stop?.();
  };
});
