// The operator's name for a command of the transition engine that failed, as the
// notice says it ("Starting deck B failed: …"): one notice per step and deck.
//
//   stepOf('play_deck', { deck: 'B' });   // 'Starting deck B'
import type { CommandName } from '$lib/bridge';

const STEPS: Partial<Record<CommandName, string>> = {
  play_deck: 'Starting deck',
  pause_deck: 'Pausing deck',
  stop_deck: 'Stopping deck',
  unload_deck: 'Emptying deck',
  seek_deck: 'Seeking on deck',
  load_track: 'Loading a track onto deck',
  queue_load_next: 'Loading the next track onto deck',
  set_deck_volume: 'Setting the level of deck',
  set_master_volume: 'Setting the master level',
  set_crossfader: 'Moving the crossfader',
  set_mon_enabled: 'Switching the monitor',
  set_gapless_config: 'Setting the gapless playback',
  queue_push: 'Adding to the queue',
  queue_remove: 'Removing from the queue',
  queue_reorder: 'Moving in the queue',
  queue_clear: 'Clearing the queue',
  queue_snapshot: 'Reading the queue',
  append_playout_log: 'Writing the playout log',
  set_library_track_waveform: 'Storing the waveform'
};

export function stepOf(name: CommandName, args?: unknown): string {
  const step = STEPS[name] ?? name;
  const deck = (args as { deck?: unknown } | undefined)?.deck;
  return step.endsWith(' deck') && typeof deck === 'string' ? `${step} ${deck}` : step;
}
