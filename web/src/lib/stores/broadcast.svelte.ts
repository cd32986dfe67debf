// The broadcast configuration as the page edits it (rune state, read as `.current`), the last status, which
// outputs are live, whether the page has linked to the engine, the encoder
// presets, and the calls that take one output on air or off air.
//
//   initBroadcastStore();              // once, by the root layout
//   await toggleOutput('out-1');       // the header's pills
import type { BroadcastCfgSent, BroadcastStatus, OutputSent } from '$lib/bridge/records';
import { invoke, errorText } from '$lib/bridge';
import { readLocal } from './local_storage';
import { derived, Kept, Shared, watch } from './state.svelte';

export interface EncoderPreset {
  codec: 'mp3' | 'opus';
  bitrate_kbps: number;
}

const ENCODED_TYPES = new Set(['icecast', 'shoutcast', 'hls', 'srt', 'rtp', 'file']);
export const isEncodedType = (t: string) => ENCODED_TYPES.has(t);

export const broadcastCfgStore = new Shared<BroadcastCfgSent>({
  encoder: { encoder_type: 'mp3', bitrate_kbps: 128, quality: 3, bits_per_sample: 16, bit_depth: 16 },
  outputs: []
});
export const broadcastOutputsStore = derived(() => broadcastCfgStore.current.outputs.map((o) => ({ id: o.id, label: o.label, output_type: o.output_type, enabled: o.enabled })));
export const broadcastStatusStore = new Shared<BroadcastStatus>({ running: false, encoder_type: 'mp3', output_count: 0, enabled_output_count: 0, outputs: [] });
export const isStreamingStore = new Shared(false);
export const liveOutputIdsStore = new Shared<Set<string>>(new Set());
export const isConnectingStore = new Shared(false);
export const broadcastErrorStore = new Shared<string | null>(null);
export const isInitializedStore = new Shared(false);

const PRESETS_KEY = 'velko.encoderPresets.v1';
const DEFAULT_PRESETS: EncoderPreset[] = [
  { codec: 'mp3', bitrate_kbps: 96 },
  { codec: 'mp3', bitrate_kbps: 128 },
  { codec: 'opus', bitrate_kbps: 64 },
  { codec: 'opus', bitrate_kbps: 96 }
];
function initialPresets(): EncoderPreset[] {
  const stored = readLocal<unknown>(PRESETS_KEY, null);
  return Array.isArray(stored) && stored.length > 0 ? (stored as EncoderPreset[]) : DEFAULT_PRESETS;
}
export const encoderPresetsStore = new Kept<EncoderPreset[]>(PRESETS_KEY, DEFAULT_PRESETS);
encoderPresetsStore.current = initialPresets();
export const presetKey = (p: EncoderPreset) => `${p.codec}:${p.bitrate_kbps}`;
export const presetLabel = (p: EncoderPreset) => `${p.codec === 'opus' ? 'Opus' : 'MP3'} ${p.bitrate_kbps} kbps`;
export function addEncoderPreset(p: EncoderPreset) {
  const list = encoderPresetsStore.current;
  if (!list.some((q) => presetKey(q) === presetKey(p))) encoderPresetsStore.current = [...list, p];
}
export function removeEncoderPreset(key: string) {
  encoderPresetsStore.current = encoderPresetsStore.current.filter((q) => presetKey(q) !== key);
}

// The codec and bit rate an output is sent with.
export function outputFormat(o: OutputSent, fallbackCodec = 'mp3', fallbackKbps = 128): { codec: string; kbps: number } {
  const mount = (o.mount ?? '').toLowerCase();
  const type = (o.content_type ?? '').toLowerCase();
  let codec = fallbackCodec;
  if (o.codec) codec = o.codec;
  else if (o.output_type === 'shoutcast') codec = 'mp3';
  else if (mount.endsWith('.opus') || type.includes('opus')) codec = 'opus';
  else if (mount.endsWith('.mp3') || type.includes('mpeg')) codec = 'mp3';
  else if (o.output_type === 'hls') codec = o.file_extension === 'aac' ? 'aac' : 'mp3';
  const kbps = o.codec_bitrate_kbps || o.stream_bitrate_kbps || fallbackKbps || 128;
  return { codec, kbps };
}

export function normaliseOutput(o: OutputSent, fallbackCodec: string, fallbackKbps: number): OutputSent {
  if (!isEncodedType(o.output_type)) return o;
  const { codec, kbps } = outputFormat(o, fallbackCodec, fallbackKbps);
  return { ...o, codec, codec_bitrate_kbps: kbps, stream_bitrate_kbps: o.stream_bitrate_kbps || kbps };
}

function applyStatus(status: BroadcastStatus, emptyWhenIdle: boolean) {
  broadcastStatusStore.current = status;
  isStreamingStore.current = !!status.running;
  if (status.running && status.outputs?.length) liveOutputIdsStore.current = new Set(status.outputs.filter((h) => h.state !== 'stopped').map((h) => h.id));
  else if (emptyWhenIdle) liveOutputIdsStore.current = new Set();
}

export async function refreshBroadcastStatus() {
  try {
    applyStatus((await invoke('get_broadcast_status')) ?? broadcastStatusStore.current, true);
  } catch {
    // The next poll tries again.
  }
}

export async function loadBroadcastConfig() {
  // An output the operator added while the answer was on its way stays.
  await reloadKeepingUnsaved();
  await refreshBroadcastStatus();
}

let polling: ReturnType<typeof setInterval> | null = null;
export function startStatusPolling() {
  if (polling) return;
  void refreshBroadcastStatus();
  polling = setInterval(() => void refreshBroadcastStatus(), 1500);
}

let initialized = false;
export function initBroadcastStore() {
  if (initialized) return;
  initialized = true;
  watch(
    () => isInitializedStore.current,
    (linked) => {
      if (!linked) return;
      void loadBroadcastConfig();
      startStatusPolling();
    }
  );
}

// The page's configuration with its outputs changed (an edit not sent yet).
export function editOutputs(change: (outputs: OutputSent[]) => OutputSent[]) {
  broadcastCfgStore.current = { ...broadcastCfgStore.current, outputs: change(broadcastCfgStore.current.outputs) };
}

export function alignSharedEncoder() {
  const cfg = broadcastCfgStore.current;
  // While encoded outputs are on air their encoder is left as it runs.
  if (liveEncodedOutputs(cfg, liveOutputIdsStore.current).length > 0) return;
  const first = cfg.outputs.find((o) => isEncodedType(o.output_type));
  if (!first) return;
  const { codec, kbps } = outputFormat(first, cfg.encoder.encoder_type, cfg.encoder.bitrate_kbps);
  if (cfg.encoder.encoder_type === codec && cfg.encoder.bitrate_kbps === kbps) return;
  broadcastCfgStore.current = { ...cfg, encoder: { ...cfg.encoder, encoder_type: codec, bitrate_kbps: kbps } };
}

export async function toggleOutput(id: string) {
  broadcastErrorStore.current = null;
  const before = new Set(liveOutputIdsStore.current);
  isConnectingStore.current = true;
  try {
    if (before.has(id)) {
      await invoke('stop_broadcast_output', { outputId: id });
      const live = new Set(before);
      live.delete(id);
      liveOutputIdsStore.current = live;
    } else {
      const cfg = broadcastCfgStore.current;
      const out = cfg.outputs.find((o) => o.id === id);
      const conflict = unsavedOutputIdStore.current === id ? UNSAVED_TEXT : reencodeConflict(cfg, before, id);
      if (conflict) {
        broadcastErrorStore.current = conflict;
        return;
      }
      if (out && isEncodedType(out.output_type)) {
        const { codec, kbps } = outputFormat(out, cfg.encoder.encoder_type, cfg.encoder.bitrate_kbps);
        if (codec !== cfg.encoder.encoder_type || kbps !== cfg.encoder.bitrate_kbps) broadcastCfgStore.current = { ...cfg, encoder: { ...cfg.encoder, encoder_type: codec, bitrate_kbps: kbps } };
      }
      await invoke('configure_broadcast', { config: configForBackend() });
      await invoke('start_broadcast_output', { outputId: id });
      liveOutputIdsStore.current = new Set([...before, id]);
    }
    applyStatus(await invoke('get_broadcast_status'), true);
  } catch (e) {
    liveOutputIdsStore.current = before;
    broadcastErrorStore.current = errorText(e);
  } finally {
    isConnectingStore.current = false;
  }
}

export async function restartOutput(id: string) {
  broadcastErrorStore.current = null;
  isConnectingStore.current = true;
  try {
    await invoke('stop_broadcast_output', { outputId: id }).catch(() => {});
    await invoke('configure_broadcast', { config: configForBackend() });
    await invoke('start_broadcast_output', { outputId: id });
    liveOutputIdsStore.current = new Set([...liveOutputIdsStore.current, id]);
    applyStatus(await invoke('get_broadcast_status'), false);
  } catch (e) {
    broadcastErrorStore.current = errorText(e);
    throw e;
  } finally {
    isConnectingStore.current = false;
  }
}

// An output the editor has added but not saved yet: it lives only in the page's
// configuration and is never sent to the back end until its own save.
export const unsavedOutputIdStore = new Shared<string | null>(null);
export const UNSAVED_TEXT = 'Save this output before taking it on air.';

// The configuration as the back end may see it: without the unsaved output,
// unless that output is the one being saved.
export function configForBackend(saving?: string): BroadcastCfgSent {
  const cfg = broadcastCfgStore.current;
  const unsaved = unsavedOutputIdStore.current;
  if (!unsaved || unsaved === saving) return cfg;
  return { ...cfg, outputs: cfg.outputs.filter((o) => o.id !== unsaved) };
}

function liveEncodedOutputs(cfg: BroadcastCfgSent, live: Set<string>, except?: string) {
  return cfg.outputs.filter((o) => o.id !== except && live.has(o.id) && isEncodedType(o.output_type));
}

const formatText = (codec: string, kbps: number) => `${codec === 'opus' ? 'Opus' : codec.toUpperCase()} ${kbps} kbps`;

// Outputs on air share one running encoder: taking another one live with a
// different codec or bit rate would re-encode them all, so it is refused.
export function reencodeConflict(cfg: BroadcastCfgSent, live: Set<string>, id: string): string | null {
  const out = cfg.outputs.find((o) => o.id === id);
  if (!out || !isEncodedType(out.output_type) || liveEncodedOutputs(cfg, live, id).length === 0) return null;
  const { codec, kbps } = outputFormat(out, cfg.encoder.encoder_type, cfg.encoder.bitrate_kbps);
  if (codec === cfg.encoder.encoder_type && kbps === cfg.encoder.bitrate_kbps) return null;
  return (
    `Cannot take "${out.label}" live: it uses ${formatText(codec, kbps)} while the outputs on air run on ` +
    `${formatText(cfg.encoder.encoder_type, cfg.encoder.bitrate_kbps)}. Choose the same encoder preset, or stop the live outputs first.`
  );
}

// Saves the page's configuration and reads back what the back end holds; a
// failed save puts the store back to the back end's configuration and rejects.
export async function saveBroadcastConfig(saving?: string) {
  alignSharedEncoder();
  try {
    await invoke('configure_broadcast', { config: configForBackend(saving) });
  } catch (e) {
    await reloadKeepingUnsaved();
    throw e;
  }
  if (saving && unsavedOutputIdStore.current === saving) unsavedOutputIdStore.current = null;
  await reloadKeepingUnsaved();
  await refreshBroadcastStatus();
}

// Reads the back end's configuration; the page-only unsaved output stays at the end.
async function reloadKeepingUnsaved() {
  const unsavedNow = () => {
    const id = unsavedOutputIdStore.current;
    const found = id ? broadcastCfgStore.current.outputs.find((o) => o.id === id) : undefined;
    if (id && !found) unsavedOutputIdStore.current = null;
    return found;
  };
  unsavedNow();
  try {
    const cfg = await invoke('get_broadcast_config');
    if (!cfg) return;
    // Read after the answer: the operator may have added an output meanwhile.
    const unsaved = unsavedNow();
    const enc = cfg.encoder ?? broadcastCfgStore.current.encoder;
    const outputs = (cfg.outputs ?? []).map((o) => normaliseOutput(o, enc.encoder_type ?? 'mp3', enc.bitrate_kbps ?? 128));
    if (unsaved && !outputs.some((o) => o.id === unsaved.id)) outputs.push(unsaved);
    broadcastCfgStore.current = { encoder: enc, outputs };
  } catch {
    // Left as it was; the next save or load tries again.
  }
}
