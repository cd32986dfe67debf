// The page's side of the bridge, as one table: every command the page calls (its
// argument record and its answer) and every event it hears (its payload). `invoke`,
// `listen` and `emit` are generic over it, so a misspelt name or key does not compile,
// and the test fakes answer in the same types. web/seam holds the table against the
// running engine: names, argument keys and the keys of every answer and payload.
import * as r from './records';
import { array, boolean, json, literal, nothing, nullable, number, optional, record, string, union, type Infer, type RecordShape, type Shape } from './shape';

interface Command<A, R> {
  readonly args: RecordShape<A>;
  readonly answer: Shape<R>;
  // False for a name the page tries that no handler serves ("Command … not found").
  readonly served: boolean;
}

const none = record('no arguments', {});

function command<A, R>(args: RecordShape<A>, answer: Shape<R>): Command<A, R> {
  return { args, answer, served: true };
}
// A command that only acts: its answer is null.
const act = <A>(args: RecordShape<A>) => command(args, nothing);
// A name the page calls although the engine has no handler: the page falls back.
function unserved<A, R>(args: RecordShape<A>, answer: Shape<R>): Command<A, R> {
  return { args, answer, served: false };
}

const deck = record('deck', { deck: r.DeckId });
const id = record('id', { id: string });
const slot = record('slot', { slotId: string });
const pad = record('pad', { padId: string });
const index = record('index', { index: number });
const move = record('move', { from: number, to: number });
const enabled = record('enabled', { enabled: boolean });
const value = record('value', { value: number });
const path = record('path', { path: string });
const deviceId = record('deviceId', { deviceId: string });
const outputId = record('outputId', { outputId: string });
const name = record('name', { name: string });
const station = record('station', { stationId: optional(nullable(string)) });
const dateRange = { startDate: optional(nullable(string)), endDate: optional(nullable(string)) };
const cartPad = record('cart pad', { pad: r.CartPadRecord });

export const commands = {
  // The shell.
  open_recordings_folder: act(none),
  restart_app: act(none),

  // Settings.
  get_settings: command(none, r.AppSettings),
  // The settings store sends its whole object back, with keys of its own beside the engine's.
  save_settings: act(record('save_settings', { s: r.SettingsSent })),
  // The levels restored at start-up; null before the first session was stored.
  get_session_state: command(none, nullable(r.SessionState)),

  // Devices, decks and the mixer.
  list_audio_devices: command(none, array(r.AudioDeviceInfo)),
  set_master_volume: act(value),
  set_deck_volume: act(record('set_deck_volume', { deck: r.DeckId, value: number })),
  set_crossfader: act(record('set_crossfader', { position: number, curve: literal(0, 1) })),
  load_track: act(record('load_track', { deck: r.DeckId, path: string, autoPlay: optional(nullable(boolean)) })),
  play_deck: act(deck),
  pause_deck: act(deck),
  stop_deck: act(deck),
  unload_deck: act(deck),
  seek_deck: act(record('seek_deck', { deck: r.DeckId, positionSecs: number })),
  get_deck_state: command(deck, r.DeckStateEvent),
  set_mon_enabled: act(enabled),
  set_mon_device: act(deviceId),
  generate_waveform: command(record('generate_waveform', { filePath: string, numBuckets: optional(nullable(number)) }), array(number)),

  // The play queue.
  queue_push: act(record('queue_push', { entry: r.EntrySent })),
  queue_remove: command(index, boolean),
  queue_reorder: command(move, boolean),
  queue_clear: act(none),
  queue_snapshot: command(none, array(r.QueueEntry)),
  // Takes the head onto the deck (paused, or playing with autoPlay) and answers it.
  queue_load_next: command(record('queue_load_next', { deck: r.DeckId, autoPlay: optional(boolean) }), nullable(r.QueueEntry)),

  // Live inputs, their chains and the cue output.
  list_input_devices: command(none, array(r.AudioDeviceInfo)),
  open_mic: act(record('open_mic', { slotId: string, deviceName: optional(nullable(string)) })),
  close_mic: act(slot),
  set_mic_gain: act(record('set_mic_gain', { slotId: string, value: number })),
  list_mic_slots: command(none, array(r.MicSlotConfig)),
  save_mic_slot: act(record('save_mic_slot', { slot: r.MicSlotSent })),
  delete_mic_slot: act(record('delete_mic_slot', { slotKey: string })),
  get_mic_dsp_snapshot: command(slot, r.ChainSnapshot),
  get_mic_dsp_enabled: command(slot, boolean),
  set_mic_dsp_enabled: act(record('set_mic_dsp_enabled', { slotId: string, enabled: boolean })),
  add_mic_dsp_processor: act(record('add_mic_dsp_processor', { slotId: string, id: string })),
  mic_dsp_remove_processor: act(record('mic_dsp_remove_processor', { slotId: string, index: number })),
  mic_dsp_move_processor: act(record('mic_dsp_move_processor', { slotId: string, from: number, to: number })),
  mic_dsp_set_param: act(record('mic_dsp_set_param', { slotId: string, index: number, key: string, value: number })),
  load_mic_dsp_preset: act(record('load_mic_dsp_preset', { slotId: string, presetName: string })),
  select_pfl_device: act(deviceId),
  set_pfl: act(record('set_pfl', { deck: r.DeckId, enabled: boolean })),
  preview_segue_on_pfl: act(record('preview_segue_on_pfl', { outgoingPath: string, outgoingStartSecs: number, incomingPath: string, incomingDelaySecs: number })),
  stop_pfl_preview: act(none),

  // The master chain.
  set_dsp_enabled: act(enabled),
  get_dsp_enabled: command(none, boolean),
  get_dsp_snapshot: command(none, r.ChainSnapshot),
  dsp_set_param: act(record('dsp_set_param', { index: number, key: string, value: number })),
  dsp_move_processor: act(move),
  dsp_remove_processor: act(index),
  add_dsp_processor: act(id),

  // The cart wall.
  trigger_pad: act(pad),
  stop_pad: act(pad),
  set_pad_loop: act(record('set_pad_loop', { padId: string, looping: boolean })),
  set_soundboard_volume: act(record('set_soundboard_volume', { gain: number })),
  set_pad_fadein: act(record('set_pad_fadein', { padId: string, ms: number })),
  set_pad_fadeout: act(record('set_pad_fadeout', { padId: string, ms: number })),
  get_soundboard_banks: command(none, array(r.SoundboardBank)),
  delete_cart_bank: command(record('delete_cart_bank', { bankId: string }), boolean),
  delete_cart_pad: command(pad, boolean),
  create_cart_bank: command(name, nullable(string)),
  get_soundboard_bank_pads: command(record('get_soundboard_bank_pads', { bankId: string }), array(r.SoundPadInfo)),
  create_cart_pad: command(cartPad, r.SoundPadInfo),
  update_cart_pad: command(cartPad, r.SoundPadInfo),

  // Playlists and the standby source.
  set_gapless_config: act(record('set_gapless_config', { config: r.GaplessConfig })),
  list_playlists: command(none, array(r.PlaylistSummary)),
  get_playlist: command(id, nullable(r.Playlist)),
  create_playlist: command(record('create_playlist', { name: string, description: string, scope: literal('local', 'server') }), r.Playlist),
  delete_playlist: act(id),
  set_playlist_mode: command(record('set_playlist_mode', { id: string, mode: literal('ordered', 'shuffle') }), boolean),
  set_playlist_loop_mode: command(record('set_playlist_loop_mode', { id: string, mode: literal('none', 'playlist', 'single') }), boolean),
  set_standby_source: command(record('set_standby_source', { id: string, kind: literal('playlist', 'smart') }), boolean),
  clear_standby_source: command(none, boolean),
  get_standby_source: command(none, nullable(r.StandbySource)),
  add_tracks_to_playlist: command(record('add_tracks_to_playlist', { id: string, entries: array(r.EntrySent) }), boolean),
  reorder_playlist_tracks: command(record('reorder_playlist_tracks', { id: string, from: number, to: number }), boolean),
  remove_track_from_playlist: command(record('remove_track_from_playlist', { id: string, index: number }), boolean),
  set_entry_crossfade: command(record('set_entry_crossfade', { playlistId: string, index: number, config: optional(nullable(r.CrossfadeEntryConfig)) }), boolean),
  cache_playlist_track_cover_art: command(record('cache_playlist_track_cover_art', { id: string, path: string }), nullable(string)),

  // Smart playlists.
  list_smart_playlists: command(none, array(r.SmartPlaylistSummary)),
  get_smart_playlist: command(id, nullable(r.SmartPlaylist)),
  create_smart_playlist: command(record('create_smart_playlist', { name: string, description: string }), r.SmartPlaylist),
  update_smart_playlist: command(record('update_smart_playlist', { id: string, payload: r.SmartPlaylistUpdate }), boolean),
  delete_smart_playlist: act(id),
  evaluate_smart_playlist: command(id, array(r.PlaylistEntry)),
  evaluate_smart_playlist_filtered: command(id, array(r.PlaylistEntry)),
  get_next_harmonic_track: command(record('get_next_harmonic_track', { currentKey: string, pool: array(r.EntrySent) }), nullable(r.PlaylistEntry)),

  // The library and single files.
  scan_folder: act(record('scan_folder', { folderPath: string })),
  scan_paths: act(record('scan_paths', { paths: array(string) })),
  get_library_tracks: command(record('get_library_tracks', { filter: r.TrackFilter }), array(r.LibraryTrack)),
  search_library: command(record('search_library', { query: string }), array(r.LibraryTrack)),
  get_track_by_path: command(path, nullable(r.LibraryTrack)),
  delete_track_from_library: command(path, boolean),
  relocate_library_track: command(record('relocate_library_track', { oldPath: string, newPath: string }), boolean),
  get_missing_library_tracks: command(none, array(string)),
  set_library_track_waveform: command(record('set_library_track_waveform', { path: string, peaks: array(number) }), boolean),
  get_library_stats: command(none, r.LibraryStats),
  get_library_genres: command(none, array(string)),
  get_file_metadata: command(path, nullable(r.FileMetadata)),
  get_cover_art: command(path, nullable(string)),

  // Broadcast outputs.
  configure_broadcast: act(record('configure_broadcast', { config: r.BroadcastCfgSent })),
  get_broadcast_config: command(none, r.BroadcastCfg),
  start_broadcast: act(none),
  start_broadcast_output: act(outputId),
  stop_broadcast_output: act(outputId),
  stop_broadcast: act(none),
  get_broadcast_status: command(none, r.BroadcastStatus),

  // Recording and the playout log.
  start_program_recording: command(
    record('start_program_recording', {
      programId: string,
      title: string,
      hostName: optional(nullable(string)),
      subtitle: optional(nullable(string)),
      artworkUrl: optional(nullable(string))
    }),
    literal('started')
  ),
  // The finished file, or null when nothing was recording.
  stop_program_recording: command(none, nullable(string)),
  get_master_recorder_status: command(none, r.RecorderStatus),
  append_playout_log: act(
    record('append_playout_log', {
      id: string,
      timestampUtc: string,
      title: string,
      artist: string,
      album: string,
      durationSecs: number,
      deck: string,
      path: string,
      playedAtUnixSecs: number
    })
  ),
  get_playout_log: command(
    record('get_playout_log', { limit: optional(nullable(number)), query: optional(nullable(string)), ...dateRange, stationId: optional(nullable(string)) }),
    array(r.PlayoutLogEntry)
  ),
  clear_playout_log: act(station),
  // The rows as CSV text.
  export_playout_log_csv: command(record('export_playout_log_csv', { ...dateRange, stationId: optional(nullable(string)) }), string),

  // The schedule, programs, scripts and the automation log.
  list_schedule_blocks: command(record('list_schedule_blocks', dateRange), union(array(r.ScheduleBlock), r.CutScheduleListing)),
  add_schedule_block: act(record('add_schedule_block', { block: r.BlockSent })),
  update_schedule_block: command(record('update_schedule_block', { block: r.BlockSent }), boolean),
  delete_schedule_block: command(id, boolean),
  list_programs: command(none, array(r.StationProgram)),
  save_program: act(record('save_program', { program: r.ProgramSent })),
  delete_program: act(id),
  list_automation_scripts: command(none, array(r.AutomationScriptSummary)),
  preview_automation_script: command(record('preview_automation_script', { source: string, targetPlaylistId: optional(nullable(string)) }), r.ScriptRunResult),
  get_automation_log: command(record('get_automation_log', { limit: optional(nullable(number)), stationId: optional(nullable(string)) }), array(r.AutomationLogEntry)),
  clear_automation_log: command(station, boolean),

  // MIDI (the settings panel no screen reaches).
  list_midi_ports: command(none, array(string)),
  open_midi_port: act(name),
  close_midi_port: act(name),
  get_open_midi_ports: command(none, array(string)),
  get_midi_mappings: command(none, array(r.MidiMapping)),
  add_midi_mapping: command(record('add_midi_mapping', { source: r.MidiSource, target: r.MidiTarget }), r.MidiMapping),
  remove_midi_mapping: act(id),
  start_midi_learn: act(none),
  stop_midi_learn: act(none),

  // The script-cue panel's notepad: no handler stores it; the panel keeps its pages itself.
  load_script: unserved(none, string),
  save_script: unserved(record('save_script', { json: string }), nothing)
} as const;

// The engine's commands the page never calls (each has a handler; nothing on the page uses it).
export const uncalledCommands = [
  'get_sounds_dir',
  'reveal_library_folder',
  'set_compliance_logger',
  'get_meter',
  'select_output_device',
  'get_audio_performance_metrics',
  'queue_push_urgent',
  'queue_peek_next',
  'set_mic_mute',
  'set_mic_monitor',
  'get_mic_dsp_presets',
  'set_pfl_volume',
  'set_pfl_split_cue',
  'open_talkback',
  'close_talkback',
  'set_talkback_active',
  'set_talkback_gain',
  'load_dsp_config',
  'save_dsp_config',
  'load_soundboard',
  'set_pad_volume',
  'switch_soundboard_bank',
  'playlist_prev',
  'playlist_seek_to',
  'get_gapless_config',
  'unload_playlist_from_deck',
  'update_playlist_meta',
  'set_playlist_scope',
  'load_playlist_to_deck',
  'playlist_next',
  'get_active_playlist_state',
  'preview_segue',
  'relocate_library_folder',
  'update_library_track',
  'bulk_update_library_tracks',
  'tag_audio_file',
  'save_broadcast_profile',
  'load_broadcast_profile',
  'delete_broadcast_profile',
  'list_broadcast_profiles',
  'broadcast_update_now_playing',
  'get_playout_log_range',
  'get_program',
  'get_automation_script',
  'create_automation_script',
  'update_automation_script',
  'delete_automation_script',
  'run_automation_script',
  'append_automation_log'
] as const;

// The events the engine sends that the page listens to.
export const engineEvents = {
  'deck-state-changed': r.DeckStateEvent,
  'meter-update': r.MeterUpdate,
  'library-scan-progress': r.ScanProgress,
  'library-scan-complete': r.ScanComplete,
  // The whole queue, after every change (the page's, the schedule's, a script's).
  'queue-changed': array(r.QueueEntry),
  'mic-state-changed': r.MicStateEvent,
  // Storage that refused, once for each run of failures of one kind.
  'storage-failed': r.StorageFailure,
  midi_learn_result: r.MidiEvent
} as const;

// The events the engine sends that the page leaves alone.
export const unheardEvents = ['playlist-state-changed', 'broadcast-now-playing', 'schedule-block-started'] as const;

// The page's own events (its menu), and the one it listens to that nothing sends.
export const pageEvents = {
  'menu:open-about': nothing,
  'menu:open-shortcuts': nothing,
  'menu:open-updater': nothing,
  'menu:open-legal': r.LegalTab,
  // The MIDI panel's activity lamp; nothing emits it (the studio has no MIDI input).
  midi_event: json
} as const;

type Table = typeof commands;
export type CommandName = keyof Table;
// Named maps, so that the compiler's messages say "CommandAnswers[N]" rather than the table.
export type CommandArgs = { [N in CommandName]: Infer<Table[N]['args']> };
export type CommandAnswers = { [N in CommandName]: Infer<Table[N]['answer']> };
export type ArgsOf<N extends CommandName> = CommandArgs[N];
export type AnswerOf<N extends CommandName> = CommandAnswers[N];
// The argument list of a call: the record may be left out when none of its keys is required.
export type ArgsParam<N extends CommandName> = object extends ArgsOf<N> ? [args?: ArgsOf<N>] : [args: ArgsOf<N>];

type Events = typeof engineEvents & typeof pageEvents;
export type EventName = keyof Events;
export type PageEventName = keyof typeof pageEvents;
export type EventPayloads = { [E in EventName]: Infer<Events[E]> };
export type PayloadOf<E extends EventName> = EventPayloads[E];

// `invoke` as a dependency of the page's pure modules and of their fakes.
export type Invoke = <N extends CommandName>(name: N, ...args: ArgsParam<N>) => Promise<AnswerOf<N>>;
// How a fake engine answers: one function per command, in the table's types.
export type Answers = { [N in CommandName]: (args: ArgsOf<N>) => AnswerOf<N> | Promise<AnswerOf<N>> };
