// The engine's records as the fakes and simulations answer them: whole records with
// plain defaults, so a test names only the keys it is about.
//
//   fake.on('get_playlist', () => playlist({ entries: [entry({ path: '/m/a.flac', title: 'A' })] }));
//   sim.emit('deck-state-changed', deckState({ deck: 'A', state: 'playing', track_path: '/m/a.flac' }));
import type * as R from '$lib/bridge/records';
import { MeterUpdate } from '$lib/bridge/records';

const make =
  <T>(defaults: () => T) =>
  (over: Partial<T> = {}): T => ({ ...defaults(), ...over });

export const device = make<R.AudioDeviceInfo>(() => ({
  id: 'Default Output',
  name: 'Default Output',
  is_default: true,
  supported_sample_rates: [44100, 48000],
  max_channels: 2,
  kind: 'Output',
  is_virtual: false
}));

export const deckState = make<R.DeckStateEvent>(() => ({
  deck: 'A',
  state: 'stopped',
  current_time: 0,
  duration: 0,
  track_path: '',
  title: '',
  artist: '',
  album: ''
}));

// Every level at zero but the ones given.
export function meters(over: Partial<R.MeterUpdate> = {}): R.MeterUpdate {
  const zero = Object.fromEntries(Object.keys(MeterUpdate.fields).map((k) => [k, 0])) as R.MeterUpdate;
  return { ...zero, ...over };
}

export const appSettings = make<R.AppSettings>(() => ({
  theme: 'dark',
  themeMode: 'system',
  colorTheme: 'default',
  customColorHex: '#6366f1',
  outputDevice: null,
  monDevice: null,
  pflDevice: null,
  masterVolume: 1,
  pflVolume: 1,
  pflSplitCue: false,
  talkbackDevice: null,
  talkbackGain: 0.8,
  crossfadeEnabled: true,
  crossfadePreset: 'smooth-broadcast',
  crossfadeCurve: 'equal-power',
  crossfadeDurationMs: 2500,
  crossfadeDurationToAms: 2500,
  crossfadeDurationToBms: 2500,
  crossfadeMinTrackSecs: 35,
  gapKillerEnabled: true,
  gapKillerThresholdDb: -28,
  gapKillerIgnoreSpikesMs: 10,
  nowPlayingWebhookUrl: null,
  preventSleepDuringBroadcast: true,
  programRecordingEnabled: true,
  programRecordingDir: null,
  programRecordingFormat: 'mp3',
  programRecordingBitrate: 192,
  complianceLoggerEnabled: false,
  complianceLoggerDir: null,
  complianceLoggerFormat: 'mp3',
  complianceLoggerBitrate: 128,
  complianceLoggerSegmentMins: 60,
  complianceLoggerRetentionDays: 30,
  minDiskFreeMb: 500
}));

export const entry = make<R.PlaylistEntry>(() => ({
  path: '/music/track.flac',
  title: 'Track',
  artist: null,
  album: null,
  durationSecs: 0,
  bpm: null,
  cueInSecs: null,
  cueOutSecs: null,
  crossfadeOverride: null,
  coverArt: null,
  musicalKey: null,
  energy: null,
  loudnessLufs: null,
  softScore: 0,
  slotIndex: null
}));

// A queue slot around the entry's keys given.
export const queueSlot = (slotId: string, over: Partial<R.PlaylistEntry> = {}, priority: R.QueueEntry['priority'] = 'normal'): R.QueueEntry => ({
  slotId,
  entry: entry(over),
  priority
});

export const libraryTrack = make<R.LibraryTrack>(() => ({
  id: 1,
  path: '/music/track.flac',
  title: 'Track',
  artist: null,
  album: null,
  genresJson: '[]',
  year: null,
  durationSecs: 0,
  sampleRate: 44100,
  channels: 2,
  addedAt: 0,
  bpm: null,
  musicalKey: null,
  loudnessLufs: null,
  energy: null,
  moodTagsJson: '[]',
  explicit: false,
  customTagsJson: '[]',
  waveformPeaksJson: '[]'
}));

export const fileMetadata = make<R.FileMetadata>(() => ({
  title: null,
  artist: null,
  album: null,
  genre: null,
  year: null,
  durationSecs: 0,
  sampleRate: 44100,
  channels: 2,
  bpm: null,
  musicalKey: null,
  loudnessLufs: null
}));

export const playlistSummary = make<R.PlaylistSummary>(() => ({
  id: 'pl-1',
  name: 'Playlist',
  description: '',
  isStandby: false,
  scope: 'local',
  mode: 'ordered',
  loopMode: 'none',
  trackCount: 0,
  totalDurationSecs: 0,
  createdAt: 0,
  updatedAt: 0
}));

export const playlist = make<R.Playlist>(() => ({
  id: 'pl-1',
  name: 'Playlist',
  description: '',
  isStandby: false,
  scope: 'local',
  mode: 'ordered',
  loopMode: 'none',
  entries: [],
  currentIndex: 0,
  shuffleOrder: [],
  createdAt: 0,
  updatedAt: 0
}));

export const smartSummary = make<R.SmartPlaylistSummary>(() => ({
  id: 'sp-1',
  name: 'Smart',
  description: '',
  isStandby: false,
  ruleMode: 'rules',
  scriptId: null,
  fallbackId: null,
  createdAt: 0,
  updatedAt: 0
}));

export const smartPlaylist = make<R.SmartPlaylist>(() => ({
  ...smartSummary(),
  ruleGroups: [],
  behaviour: { trackRepeatMins: null, artistRepeatMins: null, preferHarmonic: false }
}));

export const scriptResult = make<R.ScriptRunResult>(() => ({ success: true, error: null, previewTracks: [], logs: [], executionMs: 0 }));

export const encoder = make<R.EncoderCfg>(() => ({ encoder_type: 'mp3', bitrate_kbps: 128, quality: 3, bits_per_sample: 16, bit_depth: 16 }));

export const output = make<R.OutputCfg>(() => ({
  id: 'out-1',
  output_type: 'icecast',
  label: 'Output',
  enabled: true,
  host: null,
  port: null,
  mount: null,
  username: null,
  password: null,
  content_type: null,
  stream_name: null,
  stream_description: null,
  stream_genre: null,
  stream_bitrate_kbps: null,
  stream_public: null,
  codec: null,
  codec_bitrate_kbps: null,
  file_path: null,
  wav_bit_depth: null,
  output_dir: null,
  base_url: null,
  segment_secs: null,
  max_segments: null,
  file_extension: null,
  rtp_host: null,
  rtp_port: null,
  rtp_payload_type: null,
  device_name: null,
  srt_mode: null,
  srt_host: null,
  srt_port: null,
  srt_passphrase: null,
  srt_latency_ms: null
}));

export const broadcastCfg = make<R.BroadcastCfg>(() => ({ encoder: encoder(), outputs: [], webhook_url: null }));

export const outputHealth = make<R.OutputHealth>(() => ({
  id: 'out-1',
  label: 'Output',
  output_type: 'icecast',
  state: 'stopped',
  last_error: null,
  retry_count: 0,
  reconnect_count: 0,
  dropped_frames: 0,
  bytes_sent: 0
}));

export const broadcastStatus = make<R.BroadcastStatus>(() => ({ running: false, encoder_type: 'mp3', output_count: 0, enabled_output_count: 0, outputs: [] }));

export const micSlot = make<R.MicSlotConfig>(() => ({
  slotKey: 'mic1',
  label: 'Mic',
  slotType: 'microphone',
  deviceName: null,
  url: null,
  gain: 0.8,
  sortOrder: 0
}));

export const micState = make<R.MicStateEvent>(() => ({ slot: 'mic1', state: 'open', device_name: '', sample_rate: 48000, channels: 2 }));

export const bank = make<R.SoundboardBank>(() => ({ id: 'default', name: 'Default', padCount: 16 }));

export const pad = make<R.SoundPadInfo>(() => ({
  id: 'pad-1',
  title: 'Pad',
  duration: 1,
  keyboardShortcut: '',
  isLooping: false,
  isLoaded: true,
  bankId: 'default',
  colorHex: '#6366f1',
  category: '',
  fadeInMs: 0,
  fadeOutMs: 0,
  filePath: ''
}));

export const scheduleBlock = make<R.ScheduleBlock>(() => ({
  id: 'blk-1',
  date: '2026-01-01',
  label: 'Block',
  blockType: 'file',
  startMinute: 0,
  durationMinutes: 60,
  color: null,
  locked: false,
  path: null,
  fileId: null,
  playlistId: null,
  artist: null,
  timezone: null,
  tzOffsetMinutes: null,
  lastExecutedAt: null,
  interrupt: null,
  playMode: null,
  recurring: null,
  trigger: null,
  condition: null,
  programId: null
}));

export const program = make<R.StationProgram>(() => ({
  id: 'prog-1',
  title: 'Program',
  slug: 'program',
  description: '',
  host_name: '',
  artwork_url: null,
  category: 'General',
  color: '#f97316',
  default_duration_mins: 60,
  auto_record: false,
  created_at: '',
  updated_at: ''
}));

export const playoutRow = make<R.PlayoutLogEntry>(() => ({
  id: 'row-1',
  timestamp_utc: '2026-01-01T00:00:00Z',
  title: 'Track',
  artist: '',
  album: '',
  duration_secs: 0,
  deck: 'A',
  path: '/music/track.flac',
  played_at_unix_secs: 0
}));

export const automationRow = make<R.AutomationLogEntry>(() => ({
  id: 1,
  rule_id: 'rule',
  station_id: 'local',
  fired_at: '2026-01-01T00:00:00Z',
  trigger_type: 'manual',
  action_type: 'play',
  result: '',
  success: true
}));

export const recorderStatus = make<R.RecorderStatus>(() => ({
  programRecordingActive: false,
  programTitle: null,
  programFilePath: null,
  programElapsedSecs: 0,
  programBytesWritten: 0,
  complianceLoggerActive: false,
  complianceFilePath: null,
  complianceSegmentElapsedSecs: 0,
  complianceTotalElapsedSecs: 0,
  complianceBytesWritten: 0,
  complianceSegmentsCount: 0,
  diskFreeBytes: 0,
  programLostBlocks: 0,
  programWriteError: null,
  complianceLostBlocks: 0,
  complianceWriteError: null
}));

export const sessionState = make<R.SessionState>(() => ({
  deckA: { trackPath: null, positionSecs: 0, gain: 0.8 },
  deckB: { trackPath: null, positionSecs: 0, gain: 0.8 },
  crossfaderPos: 0,
  crossfaderCurve: 1,
  masterGain: 0.8
}));
