// The page's keyboard map: one pure function from a key press (and where the
// page stands) to what the page does, so every row of the map is testable.
//
//   const what = decideKey(keyOf(event), { workspace, isMac, shortcutsOpen });
//   if (what.kind !== 'pass') event.preventDefault();
import type { WorkspaceId } from './shell.svelte';

export interface KeyPress {
  key: string;
  meta: boolean;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  inTextField: boolean;
}

export interface KeyContext {
  workspace: WorkspaceId;
  isMac: boolean;
  shortcutsOpen: boolean;
}

export type KeyDecision =
  | { kind: 'pass' }
  | { kind: 'close-shortcuts' }
  | { kind: 'blur' }
  | { kind: 'toggle-shortcuts' }
  | { kind: 'workspace'; id: WorkspaceId }
  | { kind: 'action'; name: string; detail?: { index: number; key: string } };

const PASS: KeyDecision = { kind: 'pass' };
const act = (name: string, detail?: { index: number; key: string }): KeyDecision => (detail ? { kind: 'action', name, detail } : { kind: 'action', name });

const WORKSPACE_KEYS: Record<string, WorkspaceId> = { '1': 'broadcast', '2': 'library', '3': 'playlists', '4': 'schedule', '5': 'system', ',': 'system' };

const BROADCAST_FUNCTION_KEYS: Record<string, string> = {
  F3: 'velko:crossfade',
  F4: 'velko:toggle-mic',
  F5: 'velko:deck-a-pfl',
  F6: 'velko:deck-b-pfl',
  F7: 'velko:toggle-automation',
  F8: 'velko:toggle-timer'
};

const BROADCAST_SINGLE_KEYS: Record<string, string> = {
  ' ': 'velko:deck-active-play-pause',
  x: 'velko:crossfade',
  m: 'velko:toggle-mic',
  p: 'velko:deck-a-pfl',
  '[': 'velko:deck-b-pfl',
  ']': 'velko:toggle-automation'
};

export function decideKey(k: KeyPress, ctx: KeyContext): KeyDecision {
  const primary = ctx.isMac ? k.meta : k.ctrl;
  const key = k.key.length === 1 ? k.key.toLowerCase() : k.key;
  const bare = !primary && !k.alt && !k.shift;
  const outside = !k.inTextField;

  if (k.key === 'Escape') {
    if (ctx.shortcutsOpen) return { kind: 'close-shortcuts' };
    if (k.inTextField) return { kind: 'blur' };
    return act('velko:escape');
  }
  if ((primary && (key === '/' || key === '?')) || (key === '?' && !primary && !k.alt && outside)) return { kind: 'toggle-shortcuts' };
  if (primary && !k.alt && !k.shift && WORKSPACE_KEYS[key]) return { kind: 'workspace', id: WORKSPACE_KEYS[key] };

  switch (ctx.workspace) {
    case 'broadcast':
      if (primary && k.shift && !k.alt) {
        if (key === 'b') return act('velko:broadcast-start');
        if (key === 's') return act('velko:broadcast-stop');
      }
      if (!outside) return PASS;
      if (key === 'F1') return act(k.shift ? 'velko:deck-a-stop' : 'velko:deck-a-play-pause');
      if (key === 'F2') return act(k.shift ? 'velko:deck-b-stop' : 'velko:deck-b-play-pause');
      if (BROADCAST_FUNCTION_KEYS[key]) return act(BROADCAST_FUNCTION_KEYS[key]);
      if (!bare) return PASS;
      if (BROADCAST_SINGLE_KEYS[key]) return act(BROADCAST_SINGLE_KEYS[key]);
      if (/^[0-9]$/.test(key)) return act('velko:cart-trigger', { index: key === '0' ? 9 : Number(key) - 1, key });
      return PASS;
    case 'library':
      if (primary && !k.shift && !k.alt) {
        const name = { o: 'velko:import-tracks', r: 'velko:scan-library', f: 'velko:focus-search', n: 'velko:library-new-category' }[key];
        if (name) return act(name);
      }
      if (key === '/' && bare && outside) return act('velko:focus-search');
      return PASS;
    case 'playlists':
      if (primary && !k.shift && !k.alt) {
        const name = { n: 'velko:playlist-new', s: 'velko:playlist-save', f: 'velko:focus-search' }[key];
        if (name) return act(name);
      }
      if (primary && k.shift && !k.alt && key === 'a') return act('velko:playlist-add-library');
      if (key === '/' && bare && outside) return act('velko:focus-search');
      return PASS;
    case 'schedule':
      if (primary && !k.shift && !k.alt && key === 'n') return act('velko:schedule-new');
      if (bare && outside) {
        if (key === 't') return act('velko:schedule-today');
        if (key === 'ArrowLeft') return act('velko:schedule-prev-month');
        if (key === 'ArrowRight') return act('velko:schedule-next-month');
      }
      return PASS;
    default:
      return PASS;
  }
}

const NOT_TEXT_INPUTS = new Set(['checkbox', 'radio', 'range', 'button', 'submit', 'reset', 'file', 'color', 'image']);

// Whether a key press lands in a place where the operator types.
export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const tag = target.tagName;
  if (tag === 'INPUT') return !NOT_TEXT_INPUTS.has(((target as HTMLInputElement).type || 'text').toLowerCase());
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if ((target as HTMLElement).isContentEditable || target.getAttribute('contenteditable') === 'true') return true;
  const role = target.getAttribute('role');
  if (role === 'textbox' || role === 'searchbox' || role === 'combobox') return true;
  return !!target.closest('.cm-editor, .code-editor, [data-code-editor]');
}

export function keyOf(e: KeyboardEvent): KeyPress {
  return { key: e.key, meta: e.metaKey, ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey, inTextField: isTextField(e.target) };
}
