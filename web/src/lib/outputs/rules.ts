// The outputs editor's checks and texts: validation before a save, the
// endpoint key two server outputs must not share, the state shown for a row,
// and the operator-facing translation of the back end's raw error texts.
//
//   const problem = validateOutput(copy, cfg.outputs);   // null when it may be saved
//   translateOutputError(out, health.last_error);
import type { OutputHealth, OutputSent } from '$lib/bridge/records';
import { codecLabel, isDirectCapture, supportsCodec, typeInfo } from './catalog';

export const EXAMPLE_HOST = 'e.g. stream.example.com';
const isServer = (o: OutputSent) => o.output_type === 'icecast' || o.output_type === 'shoutcast';
const text = (v: unknown) => (typeof v === 'string' ? v : v == null ? '' : String(v));

// Shoutcast mounts lose their leading slashes, Icecast mounts get one.
function keyMount(o: OutputSent) {
  const m = text(o.mount).trim().toLowerCase();
  if (o.output_type === 'shoutcast') return m.replace(/^\/+/, '');
  return m.startsWith('/') ? m : `/${m}`;
}

export function endpointKey(o: OutputSent) {
  const port = o.port ?? 8000;
  return `${text(o.host).trim().toLowerCase()}:${port}:${keyMount(o)}`;
}

// The first problem that stops a save, or null. `also` reports the metadata
// section that must open to show the problem.
export function validateOutput(o: OutputSent, all: OutputSent[], also: { openMetadata?: () => void } = {}): string | null {
  if (!isServer(o)) return null;
  const host = text(o.host).trim();
  if (!host) return `Host address is required (${EXAMPLE_HOST}).`;
  const port = o.port;
  if (port == null || !Number.isInteger(port) || port < 1 || port > 65535) return 'A valid port between 1 and 65535 is required (e.g. 8000).';
  if (!text(o.mount).trim()) return o.output_type === 'shoutcast' ? 'Stream ID / Mount is required (e.g. 1).' : 'Mount path is required (e.g. /live.mp3).';
  if (o.output_type === 'shoutcast' && !text(o.stream_name).trim()) {
    also.openMetadata?.();
    return 'Stream Name is mandatory for Shoutcast (ICY protocol requires icy-name).';
  }
  if (o.enabled) {
    const key = endpointKey(o);
    const other = all.find((x) => x.id !== o.id && x.enabled && isServer(x) && endpointKey(x) === key);
    if (other) {
      const name = other.label || text(other.mount);
      return `Another enabled output ("${name}") already uses endpoint ${host}:${Number(port)}/${text(o.mount).trim().replace(/^\/+/, '')}.`;
    }
  }
  return null;
}

export type RowState = 'on_air' | 'reconnecting' | 'failed' | 'degraded' | 'starting' | 'stopped';

export const healthOf = (id: string, outputs: OutputHealth[] | undefined) => outputs?.find((h) => h.id === id);
export const lastErrorOf = (h: OutputHealth | undefined) => text(h?.last_error);

// A last error counts as failed even while the state still says on air.
export function rowState(streaming: boolean, live: boolean, h: OutputHealth | undefined): RowState {
  const state = h?.state;
  if (streaming && live) {
    if (state === 'reconnecting') return 'reconnecting';
    if (state === 'failed' || lastErrorOf(h)) return 'failed';
    if (state === 'on_air') return 'on_air';
    if (state === 'degraded') return 'degraded';
    return 'starting';
  }
  return state === 'starting' ? 'starting' : 'stopped';
}

const isRecorder = (t: string) => t === 'file' || t === 'wav_recorder' || t === 'flac_recorder';

export function rowStatusText(o: OutputSent, state: RowState, live: boolean, h: OutputHealth | undefined) {
  if (!live) return 'Standby';
  if (state === 'failed') return o.output_type === 'local_device' ? 'Device Failed' : isRecorder(o.output_type) ? 'Recording Failed' : 'Connection Failed';
  if (state === 'reconnecting') return `Reconnecting (${Math.max(1, Number(h?.retry_count ?? 0))})`;
  if (state === 'on_air' || state === 'degraded') return !isDirectCapture(o.output_type) && !supportsCodec(o.output_type, o.codec ?? 'mp3') ? 'Degraded' : 'On Air';
  return o.output_type === 'local_device' ? 'Initializing...' : isRecorder(o.output_type) ? 'Starting...' : 'Connecting...';
}

export function onAirTitle(o: OutputSent, state: RowState, live: boolean) {
  if (live && state === 'failed') {
    const what = o.output_type === 'local_device' ? 'Device failed' : isRecorder(o.output_type) ? 'Recording failed' : 'Connection failed';
    return `${what}: ${o.label} (Click to stop)`;
  }
  return live ? `Stop broadcasting: ${o.label}` : `Go live: ${o.label}`;
}

export const rowName = (o: OutputSent, index: number) => o.label || `Output Node ${index + 1}`;

export function formatLine(o: OutputSent) {
  const info = typeInfo(o.output_type);
  if (isDirectCapture(o.output_type)) return `PCM • ${info.label}`;
  const base = `${codecLabel(o.codec ?? 'mp3')} · ${o.codec_bitrate_kbps ?? 128}k`;
  return (o.label ?? '').toLowerCase() !== info.label.toLowerCase() ? `${base} ${info.label}` : base;
}

export const codecMismatch = (o: OutputSent) => !isDirectCapture(o.output_type) && !supportsCodec(o.output_type, o.codec ?? 'mp3');

export function mismatchText(o: OutputSent, fallbackCodec: string) {
  const c = (o.codec ?? fallbackCodec ?? 'mp3').toUpperCase();
  const named: Record<string, string> = {
    shoutcast: `Shoutcast ICY strictly requires MP3 (Master is ${c})`,
    hls: `HLS streaming requires MP3 (Master is ${c})`,
    icecast: `Icecast requires MP3 or Opus (Master is ${c})`,
    rtp: `RTP requires MP3 or Opus (Master is ${c})`,
    srt: `SRT requires MP3 or Opus (Master is ${c})`,
    file: `File Recorder requires MP3 or Opus (Master is ${c})`
  };
  return named[o.output_type] ?? `Incompatible with ${c} codec`;
}

// One row of the translation table: any of `needles` in the raw text gives `shown`.
type Row = [needles: string[], shown: (o: Ctx) => string];
interface Ctx {
  name: string;
  host: string;
  port: number;
  device: boolean;
}

const DEVICE_ROWS: Row[] = [
  [['output device not found', 'device not found'], (c) => `Audio output device ${c.name} not found or disconnected`],
  [['no default output device'], () => 'No default system audio output device available'],
  [['enumerate output devices'], () => 'Failed to access system audio hardware devices'],
  [['format not supported', 'formatnotsupported', 'sample_rate'], (c) => `Device ${c.name} does not support the audio stream sample rate or channels`],
  [['device not available', 'devicenotavailable'], (c) => `Audio output device ${c.name} is currently unavailable`],
  [['permission denied', 'access denied'], () => 'Audio device access denied (Check system audio permissions)'],
  [['in use', 'busy', 'exclusive'], (c) => `Audio device ${c.name} is in use by another application`],
  [['stream play'], (c) => `Failed to start audio playback on ${c.name}`]
];
const RECORDER_ROWS: Row[] = [
  [['permission denied', 'os error 13'], () => 'Cannot write recording file: Permission denied'],
  [['no such file or directory', 'os error 2'], () => 'Recording destination folder does not exist'],
  [['no space left', 'disk full', 'os error 28'], () => 'Not enough disk space to save recording'],
  [['read-only', 'os error 30'], () => 'Destination folder is located on a read-only filesystem'],
  [['flac'], () => 'FLAC encoder initialization failed'],
  [['wavwriter'], () => 'WAV writer failed to initialize audio file']
];
const HLS_ROWS: Row[] = [
  [['permission denied', 'os error 13'], () => 'HLS output folder permission denied'],
  [['no such file or directory', 'os error 2'], () => 'HLS output directory does not exist'],
  [['no space left', 'disk full', 'os error 28'], () => 'Disk full: Cannot write HLS stream segments']
];
const SRT_ROWS: Row[] = [
  [['bind', 'already in use'], (c) => `SRT listener port ${c.port} is already in use or cannot bind`],
  [['connection refused', 'os error 61', 'os error 111', 'os error 10061'], (c) => `SRT destination unreachable at ${c.host}:${c.port} (Connection refused)`],
  [['timed out', 'timedout', 'os error 60'], (c) => `SRT connection to ${c.host}:${c.port} timed out`],
  [['caller connection lost'], () => 'SRT connection lost (Caller disconnected)'],
  [['passphrase', 'password', 'encryption'], () => 'SRT handshake failed: Incorrect passphrase or encryption mismatch'],
  [['stream id', 'streamid'], () => 'SRT Stream ID was rejected by receiver']
];
const RTP_ROWS: Row[] = [
  [['bind', 'already in use'], (c) => `RTP port ${c.port} is already in use or cannot bind`],
  [['udp send'], (c) => `Failed to transmit RTP audio packets to ${c.host}:${c.port}`],
  [['no route', 'udp connect'], (c) => `No route to host for RTP destination ${c.host}:${c.port}`]
];
const SERVER_ROWS: Row[] = [
  [['rejected stream headers', 'bad icy header'], () => 'Shoutcast rejected stream metadata (Check stream name, genre, and bitrate)'],
  [['requires a non-empty stream name'], () => 'Shoutcast requires a non-empty Stream Name (icy-name header)'],
  [['connection refused', 'os error 61', 'os error 111', 'os error 10061', 'actively refused'], (c) => `Server is down or not reachable at ${c.host}:${c.port} (Connection refused)`],
  [['timed out', 'timedout', 'os error 60'], (c) => `Connection to ${c.host}:${c.port} timed out (Server unresponsive)`],
  [['failed to resolve', 'no socket address found'], (c) => `Cannot resolve host "${c.host}" (DNS lookup failed)`],
  [['invalid password', '401 unauthorized', '401'], () => 'Authentication failed: Invalid password or username'],
  [['403 forbidden', '403'], () => 'Access forbidden: Mount point in use or source unauthorized'],
  [['404'], () => 'Mount point not found or invalid server path'],
  [['closed connection without response'], () => 'Server closed connection without response (Handshake rejected)']
];

interface Family {
  rows: Row[];
  fallback: (c: Ctx) => string;
  ctx: (o: OutputSent) => Omit<Ctx, 'name' | 'device'>;
}

const num = (v: unknown, d: number) => (v == null || v === '' || !Number.isFinite(Number(v)) ? d : Number(v));
const str = (v: unknown, d: string) => text(v).trim() || d;
const SERVER: Family = {
  rows: SERVER_ROWS,
  fallback: (c) => `Connection to streaming server ${c.host}:${c.port} failed`,
  ctx: (o) => ({ host: str(o.host, 'localhost'), port: num(o.port, 8000) })
};
const RECORDER: Family = { rows: RECORDER_ROWS, fallback: () => 'Failed to write recording file to destination', ctx: () => ({ host: '', port: 0 }) };
const FAMILIES: Record<string, Family> = {
  local_device: {
    rows: DEVICE_ROWS,
    fallback: (c) => (c.device ? `Audio output device ${c.name} failed to start` : 'Audio output device failed to start (System default)'),
    ctx: () => ({ host: '', port: 0 })
  },
  file: RECORDER,
  wav_recorder: RECORDER,
  flac_recorder: RECORDER,
  hls: { rows: HLS_ROWS, fallback: () => 'HLS stream generator failed to start', ctx: () => ({ host: '', port: 0 }) },
  srt: {
    rows: SRT_ROWS,
    fallback: (c) => `SRT connection failed (Destination unreachable at ${c.host}:${c.port})`,
    ctx: (o) => ({ host: str(o.srt_host, '127.0.0.1'), port: num(o.srt_port, 9000) })
  },
  rtp: {
    rows: RTP_ROWS,
    fallback: (c) => `RTP transmission failed (Cannot send to ${c.host}:${c.port})`,
    ctx: (o) => ({ host: str(o.rtp_host, '127.0.0.1'), port: num(o.rtp_port, 5004) })
  },
  icecast: SERVER,
  shoutcast: SERVER
};

// A raw text no row matches keeps its words, less the back end's prefixes.
export function stripErrorPrefixes(raw: string, id: string) {
  let s = raw;
  const lead = `failed to start output '${id}':`;
  if (s.toLowerCase().startsWith(lead.toLowerCase())) s = s.slice(lead.length).trimStart();
  s = s.replace(/^\[[^\]]*\]\s*/, '');
  while (/^connect to \S+:(\s|$)/i.test(s)) s = s.replace(/^connect to \S+:(\s+|$)/i, '');
  return s.trim();
}

export function translateOutputError(o: OutputSent, raw: string | null | undefined): string {
  const family = FAMILIES[o.output_type];
  const device = text(o.device_name).trim();
  const ctx: Ctx = { name: device ? `"${device}"` : 'selected device', device: !!device, ...(family?.ctx(o) ?? { host: '', port: 0 }) };
  const r = text(raw);
  if (!family) return stripErrorPrefixes(r, o.id);
  if (!r) return family.fallback(ctx);
  const lower = r.toLowerCase();
  for (const [needles, shown] of family.rows) if (needles.some((n) => lower.includes(n))) return shown(ctx);
  return stripErrorPrefixes(r, o.id) || family.fallback(ctx);
}

// The short summary of a row while its editor is closed.
export function rowSummary(o: OutputSent): string[] {
  switch (o.output_type) {
    case 'icecast':
    case 'shoutcast': {
      if (!text(o.host).trim()) return ['Server host & mount not configured yet'];
      const parts = [`${text(o.host)}:${num(o.port, 8000)}`, `/${text(o.mount).trim().replace(/^\/+/, '')}`];
      if (text(o.stream_name)) parts.push(`• ${text(o.stream_name)}`);
      if (o.stream_public) parts.push('Public');
      return parts;
    }
    case 'file':
    case 'wav_recorder':
    case 'flac_recorder': {
      const where = text(o.output_dir) || text(o.file_path) ? `${text(o.output_dir)}/${text(o.file_path)}` : '—';
      return o.output_type === 'wav_recorder' ? [where, `• ${num(o.wav_bit_depth, 16)}-bit`] : [where];
    }
    case 'srt':
      return [text(o.srt_mode) || 'listener', `srt://${str(o.srt_host, '127.0.0.1')}:${num(o.srt_port, 9000)}`, `• ${num(o.srt_latency_ms, 120)} ms`];
    case 'rtp':
      return [`rtp://@${str(o.rtp_host, '127.0.0.1')}:${num(o.rtp_port, 5004)}`, `PT ${num(o.rtp_payload_type, 14)}`];
    case 'hls':
      return [str(o.output_dir, 'hls_output'), `${num(o.segment_secs, 6)}s segments (max ${num(o.max_segments, 5)})`];
    default:
      return [];
  }
}

// An Icecast source user left blank means the server's default user ("source"):
// sent as absent, since an empty name is a name the server refuses.
export function withoutBlankUser(o: OutputSent): OutputSent {
  if (o.output_type !== 'icecast' || text(o.username).trim()) return o;
  return { ...o, username: null };
}
