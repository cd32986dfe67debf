// The cart wall's arithmetic: how many rows of pads fit the panel, which slot of
// the grid shows what, the bank tab labels, how long a pad counts as playing, and
// the clips the pad editor offers. Pure functions, so each rule is testable.
//
//   const rows = rowsForHeight(400);                  // 5
//   const page = pageSlots(pads, 1, rows * COLUMNS);  // pads, the "Add Pad" tile, placeholders
import type { CartPadRecord, LibraryTrack, SoundPadInfo } from '$lib/bridge/records';

export const COLUMNS = 4;
export const MAX_BANKS = 3;
export const CLIP_LIMIT_SECS = 120;
export const DEFAULT_PAD_COLOR = '#6366f1';
export const PAD_COLORS = ['#ef4444', '#f97316', '#eab308', '#22c55e', '#06b6d4', '#3b82f6', '#6366f1', '#a855f7', '#ec4899'];

// Header and controls take this much of the panel; rows are 4 px apart, 54..72 px high.
const RESERVED_PX = 92;
const ROW_GAP_PX = 4;
const PAD_MIN_PX = 54;
const PAD_MAX_PX = 72;
const PAD_PREFERRED_PX = 62;

export type GridSlot = { kind: 'pad'; id: string; index: number; pad: SoundPadInfo } | { kind: 'add'; id: string; index: number } | { kind: 'placeholder'; id: string; index: number };

export function rowsForHeight(height: number): number {
  const room = height - RESERVED_PX + ROW_GAP_PX;
  const most = Math.max(1, Math.floor(room / PAD_MIN_PX));
  const fewest = Math.max(1, Math.ceil(room / PAD_MAX_PX));
  const preferred = Math.round(room / PAD_PREFERRED_PX);
  return fewest <= most ? Math.min(most, Math.max(fewest, preferred)) : most;
}

// One extra slot for the "Add Pad" tile.
export function pageCount(padCount: number, slotsPerPage: number): number {
  return Math.max(1, Math.ceil((padCount + 1) / Math.max(1, slotsPerPage)));
}

export function clampPage(page: number, pages: number): number {
  return Math.min(Math.max(0, page), pages - 1);
}

export function pageSlots(pads: SoundPadInfo[], page: number, slotsPerPage: number): GridSlot[] {
  const out: GridSlot[] = [];
  for (let i = 0; i < slotsPerPage; i++) {
    const k = page * slotsPerPage + i;
    if (k < pads.length) out.push({ kind: 'pad', id: pads[k].id, index: k, pad: pads[k] });
    else if (k === pads.length) out.push({ kind: 'add', id: `empty-add-${k}`, index: k });
    else out.push({ kind: 'placeholder', id: `empty-placeholder-${k}`, index: k });
  }
  return out;
}

// The chosen tab shows the full name; the others shorten a leading "Bank " to "B".
export function bankTabLabel(name: string, chosen: boolean): string {
  return chosen ? name : name.replace(/^bank\s*/i, 'B');
}

// How long a fired pad shows as playing; null while it loops or has no known length.
export function autoStopMs(pad: Pick<SoundPadInfo, 'duration' | 'fadeOutMs' | 'isLooping'>): number | null {
  if (pad.isLooping || !(pad.duration > 0)) return null;
  return pad.duration * 1000 + (pad.fadeOutMs || 0);
}

export function clockText(secs: number): string {
  const whole = Math.floor(secs);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// A library track the pad editor offers (the pad's own file may be no library track).
export type LibraryClip = Pick<LibraryTrack, 'path'> & Partial<Pick<LibraryTrack, 'title' | 'artist' | 'durationSecs'>>;

export const overLimit = (secs: number | null | undefined) => (secs ?? 0) > CLIP_LIMIT_SECS;

const sortKey = (t: LibraryClip) =>
  (t.title || t.path)
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase();

// Clips of unknown length or up to the limit, plus the chosen file whatever its length, by title.
export function offeredClips(tracks: LibraryClip[], chosenPath: string): LibraryClip[] {
  return tracks.filter((t) => !overLimit(t.durationSecs) || t.path === chosenPath).sort((a, b) => sortKey(a).localeCompare(sortKey(b)));
}

export function clipLabel(t: LibraryClip): string {
  let text = t.title || t.path;
  if (t.artist) text += ` - ${t.artist}`;
  if (t.durationSecs && t.durationSecs > 0) text += ` (${clockText(t.durationSecs)})`;
  if (overLimit(t.durationSecs)) text += ' — EXCEEDS 2m LIMIT';
  return text;
}

export interface PadDraft {
  title: string;
  path: string;
  color: string;
  shortcut: string;
}

// The record saved for a pad: an existing pad keeps its id, fades, loop flag and place.
export function padRecord(opts: { draft: PadDraft; pad: SoundPadInfo | null; bankId: string; pads: SoundPadInfo[]; clipSecs: number | null | undefined; newId: () => string }): CartPadRecord {
  const { draft, pad, pads } = opts;
  const index = pad ? pads.findIndex((p) => p.id === pad.id) : -1;
  return {
    id: pad ? pad.id : opts.newId(),
    bankId: opts.bankId,
    title: draft.title.trim(),
    filePath: draft.path,
    // A kept file outside the library keeps the pad's own length.
    durationSecs: opts.clipSecs && opts.clipSecs > 0 ? opts.clipSecs : pad && draft.path === pad.filePath ? pad.duration : 0,
    colorHex: draft.color,
    category: pad?.category ?? '',
    keyboardShortcut: draft.shortcut,
    fadeInMs: pad?.fadeInMs ?? 0,
    fadeOutMs: pad?.fadeOutMs ?? 0,
    isLoop: pad?.isLooping ?? false,
    gain: 1,
    sortOrder: pad ? Math.max(0, index) : pads.length
  };
}

// A fade field as a whole number of milliseconds; an unreadable one counts 0.
export function fadeMs(text: string): number {
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) ? Math.min(5000, Math.max(0, n)) : 0;
}
