// The simulated back end's answers for the back-office screens: the schedule,
// station programs, broadcast outputs, the recorder and the logs, and MIDI.
// Kept in memory per page; shapes follow the real commands' answers.
//
//   new SimBackend({ answers: { ...backOfficeAnswers() } });
type Answer = (args: Record<string, unknown>) => unknown;
type Rec = Record<string, unknown>;

const ENCODER = { encoder_type: 'mp3', bitrate_kbps: 128, quality: 3, bits_per_sample: 16, bit_depth: 16 };

export interface BackOfficeSeed {
  blocks?: Rec[];
  programs?: Rec[];
  outputs?: Rec[];
  playout?: Rec[];
  automation?: Rec[];
  tracks?: Rec[];
}

export function backOfficeAnswers(seed: BackOfficeSeed = {}): Record<string, Answer> {
  let blocks: Rec[] = seed.blocks ?? [];
  let programs: Rec[] = seed.programs ?? [];
  let broadcast: { encoder: Rec; outputs: Rec[] } = { encoder: { ...ENCODER }, outputs: seed.outputs ?? [] };
  const live = new Set<string>();
  let playout: Rec[] = seed.playout ?? [];
  let automation: Rec[] = seed.automation ?? [];
  let mappings: Rec[] = [];
  const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v));
  const status = () => ({
    running: live.size > 0,
    encoder_type: broadcast.encoder.encoder_type,
    output_count: broadcast.outputs.length,
    enabled_output_count: broadcast.outputs.filter((o) => o.enabled).length,
    outputs: broadcast.outputs.map((o) => ({ id: o.id, label: o.label, output_type: o.output_type, state: live.has(String(o.id)) ? 'on_air' : 'stopped', last_error: null, retry_count: 0, dropped_frames: 0 }))
  });
  return {
    list_schedule_blocks: () => clone(blocks),
    add_schedule_block: (a) => {
      blocks.push(clone(a.block as Rec));
      return null;
    },
    update_schedule_block: (a) => {
      const b = a.block as Rec;
      blocks = blocks.map((x) => (x.id === b.id ? clone(b) : x));
      return null;
    },
    delete_schedule_block: (a) => {
      blocks = blocks.filter((x) => x.id !== a.id);
      return null;
    },
    list_programs: () => clone(programs),
    save_program: (a) => {
      const p = a.program as Rec;
      programs = [...programs.filter((x) => x.id !== p.id), clone(p)];
      return clone(p);
    },
    delete_program: (a) => {
      programs = programs.filter((x) => x.id !== a.id);
      return null;
    },
    list_automation_scripts: () => [],
    get_library_tracks: () => clone(seed.tracks ?? []),
    search_library: (a) => clone((seed.tracks ?? []).filter((t) => String(t.title ?? t.path).toLowerCase().includes(String(a.query).toLowerCase()))),
    list_playlists: () => [],
    get_broadcast_config: () => clone(broadcast),
    configure_broadcast: (a) => {
      broadcast = clone(a.config as typeof broadcast);
      return null;
    },
    get_broadcast_status: status,
    start_broadcast_output: (a) => {
      if (!broadcast.outputs.some((o) => o.id === a.outputId)) throw `Output ${a.outputId} not found`;
      live.add(String(a.outputId));
      return null;
    },
    stop_broadcast_output: (a) => {
      live.delete(String(a.outputId));
      return null;
    },
    get_master_recorder_status: () => ({
      programRecordingActive: false,
      programElapsedSecs: 0,
      programBytesWritten: 0,
      complianceLoggerActive: false,
      complianceSegmentElapsedSecs: 0,
      complianceTotalElapsedSecs: 0,
      complianceSegmentsCount: 0,
      diskFreeBytes: 1024 ** 3 * 1.5
    }),
    get_playout_log: (a) =>
      clone(
        playout.filter(
          (e) => (!a.startDate || String(e.timestamp_utc) >= String(a.startDate)) && (!a.endDate || String(e.timestamp_utc) <= String(a.endDate))
        )
      ),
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
    add_midi_mapping: (a) => {
      const m = { id: `map-${mappings.length + 1}`, source: a.source, target: a.target };
      mappings.push(clone(m));
      return m;
    },
    remove_midi_mapping: (a) => {
      mappings = mappings.filter((m) => m.id !== a.id);
      return null;
    },
    start_midi_learn: () => null,
    stop_midi_learn: () => null,
    set_mon_device: () => null,
    select_pfl_device: () => null
  };
}
