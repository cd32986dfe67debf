// The simulated back end's answers for the back-office screens: the schedule,
// station programs, broadcast outputs, the recorder and the logs, and MIDI.
// Kept in memory per page; whole records as the real commands answer them (a seed
// names only the keys a test is about).
//
//   new SimBackend({ answers: { ...backOfficeAnswers() } });
import type { Answers } from '$lib/bridge';
import type * as R from '$lib/bridge/records';
import { automationRow, encoder, libraryTrack, output, outputHealth, playoutRow, program, recorderStatus, scheduleBlock } from './records';

export interface BackOfficeSeed {
  blocks?: Partial<R.ScheduleBlock>[];
  programs?: Partial<R.StationProgram>[];
  outputs?: R.OutputSent[];
  playout?: Partial<R.PlayoutLogEntry>[];
  automation?: Partial<R.AutomationLogEntry>[];
  tracks?: Partial<R.LibraryTrack>[];
}

// A block or program as the engine stores what the page sent: the keys left out are null.
const storedBlock = (b: R.BlockSent): R.ScheduleBlock =>
  scheduleBlock({
    ...b,
    recurring: b.recurring ? { daysOfWeek: [], dayOfMonth: null, until: null, ...b.recurring } : null,
    trigger: b.trigger ? { scriptId: null, delaySecs: null, ...b.trigger } : null
  });
const storedOutput = (o: R.OutputSent): R.OutputCfg => output(o);

export function backOfficeAnswers(seed: BackOfficeSeed = {}): Partial<Answers> {
  let blocks: R.ScheduleBlock[] = (seed.blocks ?? []).map((b) => scheduleBlock(b));
  let programs: R.StationProgram[] = (seed.programs ?? []).map((p) => program(p));
  let broadcast: R.BroadcastCfg = { encoder: encoder(), outputs: (seed.outputs ?? []).map(storedOutput), webhook_url: null };
  const live = new Set<string>();
  let playout: R.PlayoutLogEntry[] = (seed.playout ?? []).map((p) => playoutRow(p));
  let automation: R.AutomationLogEntry[] = (seed.automation ?? []).map((a) => automationRow(a));
  const tracks: R.LibraryTrack[] = (seed.tracks ?? []).map((t, i) => libraryTrack({ id: i + 1, ...t }));
  let mappings: R.MidiMapping[] = [];
  const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v));
  const status = (): R.BroadcastStatus => ({
    running: live.size > 0,
    encoder_type: broadcast.encoder.encoder_type,
    output_count: broadcast.outputs.length,
    enabled_output_count: broadcast.outputs.filter((o) => o.enabled).length,
    outputs: broadcast.outputs.map((o) => outputHealth({ id: o.id, label: o.label, output_type: o.output_type, state: live.has(o.id) ? 'on_air' : 'stopped' }))
  });
  return {
    list_schedule_blocks: () => clone(blocks),
    add_schedule_block: ({ block }) => {
      blocks.push(storedBlock(clone(block)));
      return null;
    },
    update_schedule_block: ({ block }) => {
      blocks = blocks.map((x) => (x.id === block.id ? storedBlock(clone(block)) : x));
      return true;
    },
    delete_schedule_block: ({ id }) => {
      blocks = blocks.filter((x) => x.id !== id);
      return true;
    },
    list_programs: () => clone(programs),
    save_program: ({ program: p }) => {
      programs = [...programs.filter((x) => x.id !== p.id), program(clone(p))];
      return null;
    },
    delete_program: ({ id }) => {
      programs = programs.filter((x) => x.id !== id);
      return null;
    },
    list_automation_scripts: () => [],
    get_library_tracks: () => clone(tracks),
    search_library: ({ query }) => clone(tracks.filter((t) => (t.title || t.path).toLowerCase().includes(query.toLowerCase()))),
    list_playlists: () => [],
    get_broadcast_config: () => clone(broadcast),
    configure_broadcast: ({ config }) => {
      broadcast = { encoder: clone(config.encoder), outputs: clone(config.outputs).map(storedOutput), webhook_url: config.webhook_url ?? null };
      return null;
    },
    get_broadcast_status: status,
    start_broadcast_output: ({ outputId }) => {
      if (!broadcast.outputs.some((o) => o.id === outputId)) throw `Output ${outputId} not found`;
      live.add(outputId);
      return null;
    },
    stop_broadcast_output: ({ outputId }) => {
      live.delete(outputId);
      return null;
    },
    get_master_recorder_status: () => recorderStatus({ diskFreeBytes: 1024 ** 3 * 1.5 }),
    get_playout_log: (a) => clone(playout.filter((e) => (!a.startDate || e.timestamp_utc >= a.startDate) && (!a.endDate || e.timestamp_utc <= a.endDate))),
    export_playout_log_csv: () =>
      ['timestamp_utc,deck,title,artist,album,duration_secs', ...playout.map((e) => [e.timestamp_utc, e.deck, e.title, e.artist, e.album, e.duration_secs].join(','))].join('\n'),
    clear_playout_log: () => {
      playout = [];
      return null;
    },
    get_automation_log: () => clone(automation),
    clear_automation_log: () => {
      automation = [];
      return true;
    },
    list_midi_ports: () => [],
    get_open_midi_ports: () => [],
    get_midi_mappings: () => clone(mappings),
    add_midi_mapping: ({ source, target }) => {
      const m = { id: `map-${mappings.length + 1}`, source, target };
      mappings.push(clone(m));
      return m;
    },
    remove_midi_mapping: ({ id }) => {
      mappings = mappings.filter((m) => m.id !== id);
      return null;
    },
    start_midi_learn: () => null,
    stop_midi_learn: () => null,
    set_mon_device: () => null,
    select_pfl_device: () => null
  };
}
