// Every record that crosses the bridge, each declared once with the engine's own key
// casing: what the engine answers and sends in its events, and the forms the page
// sends. The command and event table (commands.ts) names them; the page imports the
// types. web/seam checks every key here against the running engine.
import { array, boolean, extend, literal, nullable, number, open, optional, record, sent, string, tuple, union, type Infer, type Shape } from './shape';

export const DeckId = literal('A', 'B');
export type DeckId = Infer<typeof DeckId>;

// ---- devices, decks and meters ------------------------------------------------------

export const AudioDeviceInfo = record('AudioDeviceInfo', {
  id: string,
  name: string,
  is_default: boolean,
  supported_sample_rates: array(number),
  max_channels: number,
  kind: literal('Output', 'Input'),
  is_virtual: boolean
});
export type AudioDeviceInfo = Infer<typeof AudioDeviceInfo>;

// "deck-state-changed", and the answer of get_deck_state. An empty deck has empty texts.
export const DeckStateEvent = record('DeckStateEvent', {
  deck: DeckId,
  state: literal('stopped', 'loading', 'paused', 'playing', 'ended', 'error'),
  current_time: number,
  duration: number,
  track_path: string,
  title: string,
  artist: string,
  album: string
});
export type DeckStateEvent = Infer<typeof DeckStateEvent>;

type Side = 'l' | 'r';
type Slot = 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8;
type MeterKey = `deck_${'a' | 'b'}_${Side}` | `master_${Side}` | `${'peak' | 'rms'}_${'a' | 'b' | 'master'}_${Side}` | `mic${Slot}_${Side}` | `${'peak' | 'rms'}_mic${Slot}_${Side}`;
const meterKeys = (): MeterKey[] => {
  const sides = ['l', 'r'] as const;
  const buses = ['a', 'b', 'master'] as const;
  const slots = [1, 2, 3, 4, 5, 6, 7, 8] as const;
  const out: MeterKey[] = [];
  for (const s of sides) {
    out.push(`deck_a_${s}`, `deck_b_${s}`, `master_${s}`);
    for (const b of buses) out.push(`peak_${b}_${s}`, `rms_${b}_${s}`);
    for (const n of slots) out.push(`mic${n}_${s}`, `peak_mic${n}_${s}`, `rms_mic${n}_${s}`);
  }
  return out;
};
// "meter-update": every level of the decks, the master and the eight input slots.
export const MeterUpdate = record('MeterUpdate', Object.fromEntries(meterKeys().map((k) => [k, number])) as Record<MeterKey, Shape<number>>);
export type MeterUpdate = Infer<typeof MeterUpdate>;

// A processing chain: each effect's name with its parameters, in chain order.
export const ChainSnapshot = array(tuple(string, array(tuple(string, number))));
export type ChainSnapshot = Infer<typeof ChainSnapshot>;

// ---- settings -----------------------------------------------------------------------

export const AppSettings = record('AppSettings', {
  theme: string,
  themeMode: string,
  colorTheme: string,
  customColorHex: string,
  outputDevice: nullable(string),
  monDevice: nullable(string),
  pflDevice: nullable(string),
  masterVolume: number,
  pflVolume: number,
  pflSplitCue: boolean,
  talkbackDevice: nullable(string),
  talkbackGain: number,
  crossfadeEnabled: boolean,
  crossfadePreset: string,
  crossfadeCurve: string,
  crossfadeDurationMs: number,
  crossfadeDurationToAms: number,
  crossfadeDurationToBms: number,
  crossfadeMinTrackSecs: number,
  gapKillerEnabled: boolean,
  gapKillerThresholdDb: number,
  gapKillerIgnoreSpikesMs: number,
  nowPlayingWebhookUrl: nullable(string),
  preventSleepDuringBroadcast: boolean,
  programRecordingEnabled: boolean,
  programRecordingDir: nullable(string),
  programRecordingFormat: string,
  programRecordingBitrate: number,
  complianceLoggerEnabled: boolean,
  complianceLoggerDir: nullable(string),
  complianceLoggerFormat: string,
  complianceLoggerBitrate: number,
  complianceLoggerSegmentMins: number,
  complianceLoggerRetentionDays: number,
  minDiskFreeMb: number
});
export type AppSettings = Infer<typeof AppSettings>;
// What save_settings takes: any of the keys, beside the page's own (the engine drops those).
export const SettingsSent = open('AppSettings (kept by the page)', sent('AppSettings (sent)', AppSettings, []));
export type SettingsSent = Infer<typeof SettingsSent>;

// The mixer as the engine keeps it between sessions.
const DeckSession = record('DeckSession', { trackPath: nullable(string), positionSecs: number, gain: number });
export const SessionState = record('SessionState', { deckA: DeckSession, deckB: DeckSession, crossfaderPos: number, crossfaderCurve: number, masterGain: number });
export type SessionState = Infer<typeof SessionState>;

// ---- tracks, queue and playlists ----------------------------------------------------

export const CrossfadeEntryConfig = record('CrossfadeEntryConfig', { overlapMs: number, curve: number });
export type CrossfadeEntryConfig = Infer<typeof CrossfadeEntryConfig>;

// The track record of decks, the play queue, playlists and smart-playlist results.
export const PlaylistEntry = record('PlaylistEntry', {
  path: string,
  title: string,
  artist: nullable(string),
  album: nullable(string),
  durationSecs: number,
  bpm: nullable(number),
  cueInSecs: nullable(number),
  cueOutSecs: nullable(number),
  crossfadeOverride: nullable(CrossfadeEntryConfig),
  coverArt: nullable(string),
  musicalKey: nullable(string),
  energy: nullable(number),
  loudnessLufs: nullable(number),
  softScore: number,
  slotIndex: nullable(number)
});
export type PlaylistEntry = Infer<typeof PlaylistEntry>;
// An entry as the page makes one: the engine fills the keys left out with null.
export const EntrySent = sent('PlaylistEntry (sent)', PlaylistEntry, ['path', 'title', 'durationSecs', 'softScore']);
export type EntrySent = Infer<typeof EntrySent>;

export const QueueEntry = record('QueueEntry', { slotId: string, entry: PlaylistEntry, priority: literal('normal', 'urgent') });
export type QueueEntry = Infer<typeof QueueEntry>;

const playlistHead = {
  id: string,
  name: string,
  description: string,
  isStandby: boolean,
  scope: literal('local', 'server'),
  mode: literal('ordered', 'shuffle'),
  loopMode: literal('none', 'playlist', 'single')
};
export const PlaylistSummary = record('PlaylistSummary', { ...playlistHead, trackCount: number, totalDurationSecs: number, createdAt: number, updatedAt: number });
export type PlaylistSummary = Infer<typeof PlaylistSummary>;
export const Playlist = record('Playlist', {
  ...playlistHead,
  entries: array(PlaylistEntry),
  currentIndex: number,
  shuffleOrder: array(number),
  createdAt: number,
  updatedAt: number
});
export type Playlist = Infer<typeof Playlist>;

export const GaplessConfig = record('GaplessConfig', { preDecodeAheadMs: number, overlapMs: number, curve: number });
export type GaplessConfig = Infer<typeof GaplessConfig>;

export const StandbySource = record('StandbySource', { id: string, kind: literal('playlist', 'smart'), name: string });
export type StandbySource = Infer<typeof StandbySource>;

// ---- smart playlists and scripts ----------------------------------------------------

export const RuleCondition = record('RuleCondition', {
  field: string,
  operator: string,
  value: string,
  value2: nullable(string),
  mode: literal('hard', 'soft'),
  weight: number
});
export type RuleCondition = Infer<typeof RuleCondition>;
export const RuleGroup = record('RuleGroup', { logic: literal('and', 'or'), conditions: array(RuleCondition), count: number });
export type RuleGroup = Infer<typeof RuleGroup>;
export const PlaybackBehaviour = record('PlaybackBehaviour', {
  trackRepeatMins: nullable(number),
  artistRepeatMins: nullable(number),
  preferHarmonic: boolean
});
export type PlaybackBehaviour = Infer<typeof PlaybackBehaviour>;

const smartHead = {
  id: string,
  name: string,
  description: string,
  isStandby: boolean,
  ruleMode: literal('rules', 'script'),
  scriptId: nullable(string),
  fallbackId: nullable(string),
  createdAt: number,
  updatedAt: number
};
export const SmartPlaylistSummary = record('SmartPlaylistSummary', smartHead);
export type SmartPlaylistSummary = Infer<typeof SmartPlaylistSummary>;
export const SmartPlaylist = record('SmartPlaylist', { ...smartHead, ruleGroups: array(RuleGroup), behaviour: PlaybackBehaviour });
export type SmartPlaylist = Infer<typeof SmartPlaylist>;

// What update_smart_playlist stores: the definition without its id and times.
export const SmartPlaylistUpdate = record('SmartPlaylistUpdate', {
  name: string,
  description: string,
  ruleMode: literal('rules', 'script'),
  ruleGroups: array(
    sent('RuleGroup (sent)', extend('RuleGroup (with conditions sent)', RuleGroup, { conditions: array(sent('RuleCondition (sent)', RuleCondition, ['field', 'operator', 'value', 'mode'])) }), [
      'logic',
      'conditions'
    ])
  ),
  scriptId: optional(nullable(string)),
  behaviour: sent('PlaybackBehaviour (sent)', PlaybackBehaviour, ['preferHarmonic']),
  fallbackId: optional(nullable(string))
});
export type SmartPlaylistUpdate = Infer<typeof SmartPlaylistUpdate>;

export const AutomationScriptSummary = record('AutomationScriptSummary', { id: string, name: string, description: string, updatedAt: number });
export type AutomationScriptSummary = Infer<typeof AutomationScriptSummary>;

export const ScriptRunResult = record('ScriptRunResult', {
  success: boolean,
  error: nullable(record('ScriptError', { message: string, line: nullable(number) })),
  previewTracks: array(PlaylistEntry),
  logs: array(string),
  executionMs: number
});
export type ScriptRunResult = Infer<typeof ScriptRunResult>;

// ---- the library --------------------------------------------------------------------

export const LibraryTrack = record('LibraryTrack', {
  id: number,
  path: string,
  title: string,
  artist: nullable(string),
  album: nullable(string),
  genresJson: string,
  year: nullable(number),
  durationSecs: number,
  sampleRate: number,
  channels: number,
  addedAt: number,
  bpm: nullable(number),
  musicalKey: nullable(string),
  loudnessLufs: nullable(number),
  energy: nullable(number),
  moodTagsJson: string,
  explicit: boolean,
  customTagsJson: string,
  waveformPeaksJson: string
});
export type LibraryTrack = Infer<typeof LibraryTrack>;

export const LibraryStats = record('LibraryStats', { trackCount: number, totalDurationSecs: number, uniqueArtists: number, uniqueAlbums: number });
export type LibraryStats = Infer<typeof LibraryStats>;

// What get_library_tracks takes: every key may be left out.
export const TrackFilter = record('TrackFilter', {
  query: optional(nullable(string)),
  genre: optional(nullable(string)),
  bpmMin: optional(nullable(number)),
  bpmMax: optional(nullable(number)),
  durationMin: optional(nullable(number)),
  durationMax: optional(nullable(number)),
  sort: optional(nullable(string)),
  offset: optional(nullable(number)),
  limit: optional(nullable(number))
});
export type TrackFilter = Infer<typeof TrackFilter>;

// A file's own tags and format, read without the library.
export const FileMetadata = record('FileMetadata', {
  title: nullable(string),
  artist: nullable(string),
  album: nullable(string),
  genre: nullable(string),
  year: nullable(number),
  durationSecs: number,
  sampleRate: number,
  channels: number,
  bpm: nullable(number),
  musicalKey: nullable(string),
  loudnessLufs: nullable(number)
});
export type FileMetadata = Infer<typeof FileMetadata>;

// "library-scan-progress"; "library-scan-complete".
export const ScanProgress = record('ScanProgress', { currentFile: string, scanned: number, total: number });
export type ScanProgress = Infer<typeof ScanProgress>;
// A scan that left folders out counts them; one that could not store its rows carries
// the failure as `error`.
export const ScanComplete = record('ScanComplete', { folder: string, foldersLeftOut: optional(number), error: optional(string) });
export type ScanComplete = Infer<typeof ScanComplete>;

// ---- live inputs --------------------------------------------------------------------

export const MicSlotConfig = record('MicSlotConfig', {
  slotKey: string,
  label: string,
  slotType: literal('microphone', 'stream'),
  deviceName: nullable(string),
  url: nullable(string),
  gain: number,
  sortOrder: number
});
export type MicSlotConfig = Infer<typeof MicSlotConfig>;
export const MicSlotSent = sent('MicSlotConfig (sent)', MicSlotConfig, ['slotKey', 'label', 'slotType', 'gain', 'sortOrder']);
export type MicSlotSent = Infer<typeof MicSlotSent>;

// "mic-state-changed": a slot opened, closed or failed (with the failure's text).
export const MicStateEvent = record('MicStateEvent', {
  slot: string,
  state: literal('open', 'closed', 'error'),
  device_name: string,
  sample_rate: number,
  channels: number,
  error: optional(string)
});
export type MicStateEvent = Infer<typeof MicStateEvent>;

// ---- the cart wall ------------------------------------------------------------------

export const SoundboardBank = record('SoundboardBank', { id: string, name: string, padCount: number });
export type SoundboardBank = Infer<typeof SoundboardBank>;

export const SoundPadInfo = record('SoundPadInfo', {
  id: string,
  title: string,
  duration: number,
  keyboardShortcut: string,
  isLooping: boolean,
  isLoaded: boolean,
  bankId: string,
  colorHex: string,
  category: string,
  fadeInMs: number,
  fadeOutMs: number,
  filePath: string
});
export type SoundPadInfo = Infer<typeof SoundPadInfo>;

// The stored pad create_cart_pad and update_cart_pad take.
export const CartPadRecord = record('CartPadRecord', {
  id: string,
  bankId: string,
  title: string,
  filePath: string,
  durationSecs: number,
  colorHex: string,
  category: string,
  keyboardShortcut: string,
  fadeInMs: number,
  fadeOutMs: number,
  isLoop: boolean,
  gain: number,
  sortOrder: number
});
export type CartPadRecord = Infer<typeof CartPadRecord>;

// ---- broadcast ----------------------------------------------------------------------

export const EncoderCfg = record('EncoderCfg', { encoder_type: string, bitrate_kbps: number, quality: number, bits_per_sample: number, bit_depth: number });
export type EncoderCfg = Infer<typeof EncoderCfg>;

export const OutputCfg = record('OutputCfg', {
  id: string,
  output_type: string,
  label: string,
  enabled: boolean,
  host: nullable(string),
  port: nullable(number),
  mount: nullable(string),
  username: nullable(string),
  password: nullable(string),
  content_type: nullable(string),
  stream_name: nullable(string),
  stream_description: nullable(string),
  stream_genre: nullable(string),
  stream_bitrate_kbps: nullable(number),
  stream_public: nullable(boolean),
  codec: nullable(string),
  codec_bitrate_kbps: nullable(number),
  file_path: nullable(string),
  wav_bit_depth: nullable(number),
  output_dir: nullable(string),
  base_url: nullable(string),
  segment_secs: nullable(number),
  max_segments: nullable(number),
  file_extension: nullable(string),
  rtp_host: nullable(string),
  rtp_port: nullable(number),
  rtp_payload_type: nullable(number),
  device_name: nullable(string),
  srt_mode: nullable(string),
  srt_host: nullable(string),
  srt_port: nullable(number),
  srt_passphrase: nullable(string),
  srt_latency_ms: nullable(number)
});
export type OutputCfg = Infer<typeof OutputCfg>;
export const OutputSent = sent('OutputCfg (sent)', OutputCfg, ['id', 'output_type', 'label', 'enabled']);
export type OutputSent = Infer<typeof OutputSent>;

export const BroadcastCfg = record('BroadcastCfg', { encoder: EncoderCfg, outputs: array(OutputCfg), webhook_url: nullable(string) });
export type BroadcastCfg = Infer<typeof BroadcastCfg>;
export const BroadcastCfgSent = record('BroadcastCfg (sent)', { encoder: EncoderCfg, outputs: array(OutputSent), webhook_url: optional(nullable(string)) });
export type BroadcastCfgSent = Infer<typeof BroadcastCfgSent>;

export const OutputHealth = record('OutputHealth', {
  id: string,
  label: string,
  output_type: string,
  state: literal('starting', 'on_air', 'degraded', 'reconnecting', 'failed', 'stopped'),
  last_error: nullable(string),
  retry_count: number,
  reconnect_count: number,
  dropped_frames: number,
  bytes_sent: number
});
export type OutputHealth = Infer<typeof OutputHealth>;

export const BroadcastStatus = record('BroadcastStatus', {
  running: boolean,
  encoder_type: string,
  output_count: number,
  enabled_output_count: number,
  outputs: array(OutputHealth)
});
export type BroadcastStatus = Infer<typeof BroadcastStatus>;

// ---- recording and logs -------------------------------------------------------------

export const RecorderStatus = record('RecorderStatus', {
  programRecordingActive: boolean,
  programTitle: nullable(string),
  programFilePath: nullable(string),
  programElapsedSecs: number,
  programBytesWritten: number,
  complianceLoggerActive: boolean,
  complianceFilePath: nullable(string),
  complianceSegmentElapsedSecs: number,
  complianceTotalElapsedSecs: number,
  complianceBytesWritten: number,
  complianceSegmentsCount: number,
  diskFreeBytes: number,
  programLostBlocks: number,
  programWriteError: nullable(string),
  complianceLostBlocks: number,
  complianceWriteError: nullable(string)
});
export type RecorderStatus = Infer<typeof RecorderStatus>;

export const PlayoutLogEntry = record('PlayoutLogEntry', {
  id: string,
  timestamp_utc: string,
  title: string,
  artist: string,
  album: string,
  duration_secs: number,
  deck: string,
  path: string,
  played_at_unix_secs: number
});
export type PlayoutLogEntry = Infer<typeof PlayoutLogEntry>;

export const AutomationLogEntry = record('AutomationLogEntry', {
  id: number,
  rule_id: string,
  station_id: string,
  fired_at: string,
  trigger_type: string,
  action_type: string,
  result: string,
  success: boolean
});
export type AutomationLogEntry = Infer<typeof AutomationLogEntry>;

// ---- schedule and programs ----------------------------------------------------------

export const RecurringRule = record('RecurringRule', {
  frequency: literal('daily', 'weekly', 'monthly'),
  // Left out when empty (a daily rule).
  daysOfWeek: optional(array(number)),
  dayOfMonth: nullable(number),
  until: nullable(string)
});
export const BlockTrigger = record('BlockTrigger', {
  triggerType: literal('playPlaylist', 'runScript', 'playQueue'),
  scriptId: nullable(string),
  delaySecs: nullable(number)
});
export type RecurringRule = Infer<typeof RecurringRule>;
export type BlockTrigger = Infer<typeof BlockTrigger>;
export const BlockCondition = record('BlockCondition', { conditionType: string });

export const ScheduleBlock = record('ScheduleBlock', {
  id: string,
  date: string,
  label: string,
  blockType: string,
  startMinute: number,
  durationMinutes: number,
  color: nullable(string),
  locked: boolean,
  path: nullable(string),
  fileId: nullable(string),
  playlistId: nullable(string),
  artist: nullable(string),
  timezone: nullable(string),
  tzOffsetMinutes: nullable(number),
  lastExecutedAt: nullable(string),
  interrupt: nullable(boolean),
  playMode: nullable(string),
  recurring: nullable(RecurringRule),
  trigger: nullable(BlockTrigger),
  condition: nullable(BlockCondition),
  programId: nullable(string)
});
export type ScheduleBlock = Infer<typeof ScheduleBlock>;
export const BlockSent = sent(
  'ScheduleBlock (sent)',
  extend('ScheduleBlock (with rules sent)', ScheduleBlock, {
    recurring: nullable(sent('RecurringRule (sent)', RecurringRule, ['frequency'])),
    trigger: nullable(sent('BlockTrigger (sent)', BlockTrigger, ['triggerType']))
  }),
  ['id', 'date', 'label', 'blockType', 'startMinute', 'durationMinutes', 'locked']
);
export type BlockSent = Infer<typeof BlockSent>;

// list_schedule_blocks when a listing was too large for one answer: the days it kept.
export const ScheduleListingCut = record('ScheduleListingCut', {
  from: nullable(string),
  through: nullable(string),
  itemsInRange: number,
  message: string
});
export type ScheduleListingCut = Infer<typeof ScheduleListingCut>;
export const CutScheduleListing = record('ScheduleListing (cut)', { blocks: array(ScheduleBlock), cut: ScheduleListingCut });

// "storage-failed": storage of one kind refused (the queue, a setting, the database file).
export const StorageFailure = record('StorageFailure', { kind: string, message: string });
export type StorageFailure = Infer<typeof StorageFailure>;

export const StationProgram = record('StationProgram', {
  id: string,
  title: string,
  slug: string,
  description: string,
  host_name: string,
  artwork_url: nullable(string),
  category: string,
  color: string,
  default_duration_mins: number,
  auto_record: boolean,
  created_at: string,
  updated_at: string
});
export type StationProgram = Infer<typeof StationProgram>;
export const ProgramSent = sent('StationProgram (sent)', StationProgram, ['id', 'title', 'slug']);
export type ProgramSent = Infer<typeof ProgramSent>;

// ---- MIDI ---------------------------------------------------------------------------

export const MidiSource = record('MidiSource', { channel: number, msg_type: literal('note', 'cc'), number: number });
export type MidiSource = Infer<typeof MidiSource>;
// The target's value: a text (pad id, deck, slot) or, for a processing parameter, its place.
export const MidiTarget = record('MidiTarget', {
  type: literal('pad_trigger', 'deck_volume', 'master_volume', 'crossfader', 'mic_gain', 'dsp_param', 'transport_play', 'transport_stop'),
  value: optional(union(string, record('DspParamRef', { index: number, key: string })))
});
export type MidiTarget = Infer<typeof MidiTarget>;
export const MidiMapping = record('MidiMapping', { id: string, source: MidiSource, target: MidiTarget });
export type MidiMapping = Infer<typeof MidiMapping>;
export const MidiEvent = extend('MidiEvent', MidiSource, { value: number });
export type MidiEvent = Infer<typeof MidiEvent>;

// ---- the page's own events ----------------------------------------------------------

export const LegalTab = record('LegalTab', { tab: literal('terms', 'third-party') });
export type LegalTab = Infer<typeof LegalTab>;
