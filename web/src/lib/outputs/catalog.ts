// What the outputs editor knows about each kind of output: the catalogue of
// types, codecs and bit rates, fresh records, the encoder load and the genres.
//
//   const out = newOutputRecord('icecast', { codec: 'opus', kbps: 96 });
//   encoderLoad(cfg.outputs).level;   // 'ok' | 'high' | 'overloaded'
import { isEncodedType, outputFormat, type EncoderPreset } from '$lib/stores/broadcast.svelte';
import type { EncoderCfg, OutputSent } from '$lib/bridge/records';

export type OutputCategory = 'streaming' | 'pcm';

export interface OutputTypeInfo {
  type: string;
  label: string;
  description: string;
  category: OutputCategory;
  codecs: ('mp3' | 'opus')[];
  hidden?: boolean;
}

export const OUTPUT_TYPES: OutputTypeInfo[] = [
  { type: 'icecast', label: 'Icecast 2', description: 'Standard audio server with mountpoints & directory indexing', category: 'streaming', codecs: ['mp3', 'opus'] },
  { type: 'shoutcast', label: 'Shoutcast', description: 'Legacy DNAS audio streaming protocol (strictly MP3)', category: 'streaming', codecs: ['mp3'] },
  { type: 'hls', label: 'HLS Stream', description: 'Native HTTP Live Streaming (.m3u8) for web players & mobile', category: 'streaming', codecs: ['mp3'], hidden: true },
  { type: 'srt', label: 'SRT Node', description: 'Low-latency point-to-point UDP streaming with encryption', category: 'streaming', codecs: ['mp3', 'opus'] },
  { type: 'rtp', label: 'RTP/UDP', description: 'Direct RTP studio audio over IP transport (PT 14 MP3 / PT 111 Opus)', category: 'streaming', codecs: ['mp3', 'opus'] },
  { type: 'file', label: 'File Recorder', description: 'Continuous disk recording of encoded master stream', category: 'streaming', codecs: ['mp3', 'opus'] },
  { type: 'local_device', label: 'Local Output', description: 'Direct soundcard line-out to studio monitors (pure PCM)', category: 'pcm', codecs: [] },
  { type: 'wav_recorder', label: 'WAV High-Res', description: 'Uncompressed 16/32-bit broadcast-grade audio capture (pure PCM)', category: 'pcm', codecs: [] },
  { type: 'flac_recorder', label: 'FLAC Lossless', description: 'Lossless continuous broadcast archive (pure PCM)', category: 'pcm', codecs: [] }
];

// A type the catalogue does not know is shown as the first row.
export const typeInfo = (type: string) => OUTPUT_TYPES.find((t) => t.type === type) ?? OUTPUT_TYPES[0];
export const isDirectCapture = (type: string) => typeInfo(type).category === 'pcm';
export const supportsCodec = (type: string, codec: string) => (typeInfo(type).codecs as string[]).includes(codec);

export const CODEC_LABELS: Record<string, string> = { mp3: 'MP3', opus: 'Opus' };
export const codecLabel = (c: string) => (c === 'opus' ? 'Opus' : c.toUpperCase());
export const BITRATES: Record<'mp3' | 'opus', number[]> = {
  mp3: [32, 48, 64, 96, 128, 160, 192, 256, 320],
  opus: [32, 48, 64, 96, 128, 160, 192, 256]
};
// A bit rate the codec does not offer falls back to 128.
export const validBitrate = (codec: 'mp3' | 'opus', kbps: number) => (BITRATES[codec].includes(kbps) ? kbps : 128);

export function newOutputId(now = Date.now(), random = Math.random) {
  return `${now.toString(36)}-${random().toString(36).slice(2, 8)}`;
}

const RECORD_DEFAULTS: Record<string, (codec: string, kbps: number) => Omit<OutputSent, 'id' | 'output_type' | 'enabled'>> = {
  icecast: (codec, kbps) => ({
    label: 'Icecast 2',
    host: '',
    mount: '',
    username: '',
    password: '',
    content_type: codec === 'opus' ? 'audio/ogg' : 'audio/mpeg',
    stream_name: '',
    stream_description: '',
    stream_genre: '',
    stream_bitrate_kbps: kbps,
    stream_public: false
  }),
  shoutcast: (_c, kbps) => ({ label: 'Shoutcast', host: '', mount: '1', username: '', password: '', stream_name: '', stream_genre: 'Various', stream_bitrate_kbps: kbps }),
  file: (codec) => ({ label: 'File Recorder', output_dir: '', file_path: `broadcast.${codec === 'opus' ? 'opus' : 'mp3'}` }),
  wav_recorder: () => ({ label: 'WAV Recorder', output_dir: '', file_path: 'recording.wav', wav_bit_depth: 16 }),
  flac_recorder: () => ({ label: 'FLAC Recorder', output_dir: '', file_path: 'recording.flac' }),
  hls: () => ({ label: 'HLS', output_dir: 'hls_output', base_url: '', segment_secs: 6, max_segments: 5, file_extension: 'mp3' }),
  rtp: (codec) => ({ label: 'RTP/UDP', rtp_host: '127.0.0.1', rtp_port: 5004, rtp_payload_type: codec === 'opus' ? 111 : 14 }),
  srt: () => ({ label: 'SRT', srt_mode: 'listener', srt_host: '127.0.0.1', srt_port: 9000, srt_passphrase: '', srt_latency_ms: 120 }),
  local_device: () => ({ label: 'Local Device' })
};

// The codec and bit rate a new output of `type` gets: the preset's, else the shared encoder's.
export function chosenCombination(type: string, preset: EncoderPreset | null, encoder: Pick<EncoderCfg, 'encoder_type' | 'bitrate_kbps'>) {
  const codec = type === 'shoutcast' ? 'mp3' : (preset?.codec ?? encoder.encoder_type ?? 'mp3');
  return { codec, kbps: preset?.bitrate_kbps ?? encoder.bitrate_kbps ?? 128 };
}

export function newOutputRecord(type: string, combo: { codec: string; kbps: number }, id = newOutputId()): OutputSent {
  const make = RECORD_DEFAULTS[type] ?? RECORD_DEFAULTS.icecast;
  const codec = type === 'shoutcast' ? 'mp3' : combo.codec;
  const rec: OutputSent = { id, output_type: type, enabled: false, ...make(codec, combo.kbps) };
  if (isEncodedType(type)) Object.assign(rec, { codec, codec_bitrate_kbps: combo.kbps, stream_bitrate_kbps: combo.kbps });
  return rec;
}

export type LoadLevel = 'ok' | 'high' | 'overloaded';
export const LOAD_LABELS: Record<LoadLevel, string> = { ok: 'Light', high: 'High', overloaded: 'Overloaded' };
export const LOAD_SEGMENTS = 6;

// Distinct codec and bit-rate pairs over the encoded outputs (enabled or not), plus a candidate.
export function encoderPairs(outputs: OutputSent[], encoder?: Pick<EncoderCfg, 'encoder_type' | 'bitrate_kbps'>) {
  const pairs = new Map<string, { codec: string; kbps: number; labels: string[] }>();
  for (const o of outputs) {
    if (!isEncodedType(o.output_type)) continue;
    const { codec, kbps } = outputFormat(o, encoder?.encoder_type ?? 'mp3', encoder?.bitrate_kbps ?? 128);
    const key = `${codec}:${kbps}`;
    const entry = pairs.get(key) ?? { codec, kbps, labels: [] };
    entry.labels.push(o.label || o.output_type);
    pairs.set(key, entry);
  }
  return pairs;
}

export function encoderLoad(outputs: OutputSent[], candidate?: EncoderPreset | null, encoder?: Pick<EncoderCfg, 'encoder_type' | 'bitrate_kbps'>) {
  const keys = new Set(encoderPairs(outputs, encoder).keys());
  if (candidate) keys.add(`${candidate.codec}:${candidate.bitrate_kbps}`);
  const count = keys.size;
  const level: LoadLevel = count <= 3 ? 'ok' : count <= 5 ? 'high' : 'overloaded';
  return { count, level, label: LOAD_LABELS[level] };
}

export const encoderCountText = (n: number, level: LoadLevel) => `${n} ${n === 1 ? 'encoder' : 'encoders'} • ${LOAD_LABELS[level]}`;
export const litSegments = (count: number) => Array.from({ length: LOAD_SEGMENTS }, (_, i) => i < count);

export const GENRES = [
  'Various / Eclectic',
  'Alternative / Indie',
  'Ambient / Chillout',
  'Blues',
  'Classical',
  'Country',
  'Dance / Club',
  'Electronic / EDM',
  'Folk',
  'Hip-Hop / Rap',
  'Jazz',
  'Latin',
  'Metal',
  'News / Talk',
  'Oldies / Retro',
  'Pop',
  'Reggae / Dub',
  'Rock',
  'Soul / R&B',
  'World'
];
export const CUSTOM_GENRE = '__custom__';

export function genreChoices(current: string | null | undefined): { value: string; label: string }[] {
  const list = GENRES.map((g) => ({ value: g, label: g }));
  const g = (current ?? '').trim();
  if (g && !GENRES.some((x) => x.toLowerCase() === g.toLowerCase())) list.unshift({ value: g, label: `${g} (Custom)` });
  list.push({ value: CUSTOM_GENRE, label: 'Custom Genre…' });
  return list;
}

// The choices of a local device's output: "System Default" (the empty value, no device
// name) and the output devices by name, the system's default one marked.
export function deviceChoices(devices: { name: string; is_default?: boolean }[]): { value: string; label: string }[] {
  return [{ value: '', label: 'System Default' }, ...devices.map((d) => ({ value: d.name, label: d.is_default ? `${d.name} (default)` : d.name }))];
}

// Sets an output's codec and bit rate from a preset key ("codec:kbps"), with the
// content type and the file extensions that follow the codec.
export function applyPresetKey(o: OutputSent, key: string): OutputSent {
  const [codec, kbpsText] = key.split(':');
  const kbps = Number(kbpsText);
  const next: OutputSent = { ...o, codec, codec_bitrate_kbps: kbps, stream_bitrate_kbps: kbps };
  const ext = codec === 'opus' ? 'opus' : 'mp3';
  const swapExt = (s: string | null | undefined) => (typeof s === 'string' ? s.replace(/\.(mp3|opus)$/i, `.${ext}`) : s);
  if (o.output_type === 'icecast') {
    next.content_type = codec === 'opus' ? 'audio/ogg' : 'audio/mpeg';
    next.mount = swapExt(o.mount);
  }
  if (o.output_type === 'file') next.file_path = swapExt(o.file_path);
  // HLS segments are named for what they hold; the studio refuses a name that does not fit.
  if (o.output_type === 'hls' && /^(mp3|opus)?$/i.test(o.file_extension ?? '')) next.file_extension = ext;
  return next;
}

// The presets an output's editor offers: stored ones its type supports, its own first when missing.
export function editorPresets(o: OutputSent, presets: EncoderPreset[]): EncoderPreset[] {
  const ok = presets.filter((p) => supportsCodec(o.output_type, p.codec));
  const own = { codec: (o.codec ?? 'mp3') as 'mp3' | 'opus', bitrate_kbps: Number(o.codec_bitrate_kbps ?? 128) };
  return ok.some((p) => p.codec === own.codec && p.bitrate_kbps === own.bitrate_kbps) ? ok : [own, ...ok];
}
