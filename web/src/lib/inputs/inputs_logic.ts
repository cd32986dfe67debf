// The audio inputs panel's rules: what kind a slot is, which device names are
// virtual (monitors, loopbacks, app-audio cables), free slot keys, conflicts with
// other slots, the labels a new slot gets, and how meter payloads move the rows.
//
//   isVirtualDevice('Monitor of Built-in Audio')   // true
//   nextSlotKey(['mic1', 'mic3'])                  // "mic2"
import type { MicSlotConfig, MicSlotSent, MicStateEvent } from '$lib/bridge/records';

export const MAX_SLOTS = 8;
export const SLOT_KEYS = Array.from({ length: MAX_SLOTS }, (_, i) => `mic${i + 1}`);

export interface InputRow extends MicSlotConfig {
  enabled: boolean;
  level: number;
  left: number;
  right: number;
  initialised: boolean;
  // Why the slot's input is off: the engine's text for an input that failed to open.
  error: string | null;
}

const VIRTUAL_MARKS = ['blackhole', 'vb-audio', 'cable', 'voicemeeter', 'loopback', 'soundflower', 'virtual', 'stereo mix', 'monitor', 'pipewire'];

export function isVirtualDevice(name: string | null | undefined): boolean {
  const lower = (name ?? '').toLowerCase();
  return VIRTUAL_MARKS.some((m) => lower.includes(m));
}

export type SlotKind = 'Stream' | 'Virtual' | 'Mic';
export function slotKind(s: Pick<MicSlotConfig, 'slotType' | 'deviceName'>): SlotKind {
  if (s.slotType === 'stream') return 'Stream';
  return isVirtualDevice(s.deviceName) ? 'Virtual' : 'Mic';
}

export const slotTitle = (s: Pick<MicSlotConfig, 'label' | 'slotKey'>) => s.label || s.slotKey.toUpperCase();

export function nextSlotKey(used: string[]): string | null {
  return SLOT_KEYS.find((k) => !used.includes(k)) ?? null;
}

// The rows after a load: slots keep the panel's fields of the row with the same key.
export function mergeRows(slots: MicSlotConfig[], previous: InputRow[]): InputRow[] {
  return slots.slice(0, MAX_SLOTS).map((s) => {
    const old = previous.find((r) => r.slotKey === s.slotKey);
    return { ...s, enabled: old?.enabled ?? false, level: old?.level ?? 0, left: old?.left ?? 0, right: old?.right ?? 0, initialised: old?.initialised ?? false, error: old?.error ?? null };
  });
}

export const DEVICE_CONFLICT = 'This device is already connected to another slot.';
export const URL_CONFLICT = 'This stream URL is already connected to another slot.';

export function slotConflict(draft: { slotType: string; deviceName: string; url: string }, others: MicSlotConfig[]): string | null {
  if (draft.slotType === 'stream') {
    const url = draft.url.trim().toLowerCase();
    if (url && others.some((o) => o.slotType === 'stream' && (o.url ?? '').trim().toLowerCase() === url)) return URL_CONFLICT;
    return null;
  }
  if (draft.deviceName && others.some((o) => o.slotType !== 'stream' && o.deviceName === draft.deviceName)) return DEVICE_CONFLICT;
  return null;
}

// A device's name without a trailing bracketed part: "USB Mic (2- Rode)" -> "USB Mic".
export const labelFromDevice = (name: string) => name.replace(/\s*[([][^()[\]]*[)\]]\s*$/, '').trim() || name;

export function hostOf(url: string): string | null {
  try {
    return new URL(url.trim()).hostname || null;
  } catch {
    return null;
  }
}

// The record a dialog saves: the edited slot's key and place, or the first free key.
export function slotRecord(draft: { slotType: string; deviceName: string; url: string; label: string; gain: number }, editing: MicSlotConfig | null, existing: MicSlotConfig[]): MicSlotSent | null {
  const slotKey = editing?.slotKey ?? nextSlotKey(existing.map((s) => s.slotKey));
  if (!slotKey) return null;
  const stream = draft.slotType === 'stream';
  const record: MicSlotSent = {
    slotKey,
    label: draft.label.trim() || (stream ? draft.url.trim() : draft.deviceName),
    slotType: stream ? 'stream' : 'microphone',
    gain: draft.gain,
    sortOrder: editing?.sortOrder ?? existing.length
  };
  if (stream) record.url = draft.url.trim();
  else record.deviceName = draft.deviceName;
  return record;
}

// The engine's word on a slot: an input that failed to open (a stream that cannot connect
// reports it after `open_mic` has answered) is off and says why; one that opened is on.
export function applyMicState(rows: InputRow[], e: MicStateEvent): InputRow[] | null {
  const at = rows.findIndex((r) => r.slotKey === e.slot);
  if (at < 0) return null;
  const r = rows[at];
  let next: InputRow;
  if (e.state === 'error') next = { ...r, enabled: false, level: 0, left: 0, right: 0, error: e.error || `${slotTitle(r)} could not be opened` };
  else if (e.state === 'open') next = { ...r, enabled: true, error: null };
  else if (e.state === 'closed') next = { ...r, enabled: false, level: 0, left: 0, right: 0 };
  else return null;
  return rows.map((x, i) => (i === at ? next : x));
}

// Applies a meter payload: a row changes only when a side moved by more than 0.005.
export function applyMeters(rows: InputRow[], payload: Record<string, number>): InputRow[] | null {
  let changed = false;
  const next = rows.map((r) => {
    const n = /^mic([1-8])$/.exec(r.slotKey)?.[1];
    if (!n) return r;
    const left = Number(payload[`mic${n}_l`] ?? 0);
    const right = Number(payload[`mic${n}_r`] ?? 0);
    if (Math.abs(left - r.left) <= 0.005 && Math.abs(right - r.right) <= 0.005) return r;
    changed = true;
    return { ...r, left, right, level: Math.max(left, right) };
  });
  return changed ? next : null;
}

export const METER_SEGMENTS = 24;
export const litSegments = (level: number) => Array.from({ length: METER_SEGMENTS }, (_, i) => level * METER_SEGMENTS > i);
export const segmentColour = (i: number) => (i < 16 ? 'green' : i < 20 ? 'yellow' : 'red');

// Collapsing follows the slot count: at the first load, and when it crosses zero.
export function nextCollapsed(collapsed: boolean, before: number | null, after: number): boolean {
  if (before === null) return after === 0;
  if (before === 0 && after > 0) return false;
  if (before > 0 && after === 0) return true;
  return collapsed;
}
