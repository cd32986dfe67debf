import { describe, expect, it } from 'vitest';
import { decideKey, isTextField, type KeyContext, type KeyPress } from './keyboard';
import type { WorkspaceId } from './shell.svelte';

// A press written as "Cmd+Shift+B", "Ctrl+1", "F1", "Space", "m"; `text` puts it in a text field.
function press(keys: string, inTextField = false): KeyPress {
  const parts = keys === '+' ? ['+'] : keys.split('+');
  const key = parts.pop()!;
  return {
    key: key === 'Space' ? ' ' : key === 'Esc' ? 'Escape' : key,
    meta: parts.includes('Cmd'),
    ctrl: parts.includes('Ctrl'),
    alt: parts.includes('Alt'),
    shift: parts.includes('Shift'),
    inTextField
  };
}

const ctx = (workspace: WorkspaceId, isMac = false, shortcutsOpen = false): KeyContext => ({ workspace, isMac, shortcutsOpen });
const action = (name: string) => ({ kind: 'action', name });

describe('the keyboard map', () => {
  // [workspace, key, in a text field, expected]
  const rows: [WorkspaceId, string, boolean, unknown][] = [
    // Workspaces, from anywhere, also while typing.
    ['system', 'Ctrl+1', false, { kind: 'workspace', id: 'broadcast' }],
    ['broadcast', 'Ctrl+2', true, { kind: 'workspace', id: 'library' }],
    ['broadcast', 'Ctrl+3', false, { kind: 'workspace', id: 'playlists' }],
    ['broadcast', 'Ctrl+4', false, { kind: 'workspace', id: 'schedule' }],
    ['broadcast', 'Ctrl+5', false, { kind: 'workspace', id: 'system' }],
    ['broadcast', 'Ctrl+,', false, { kind: 'workspace', id: 'system' }],
    ['broadcast', 'Ctrl+Shift+1', false, { kind: 'pass' }],
    ['broadcast', 'Ctrl+Alt+1', false, { kind: 'pass' }],
    // The shortcuts map.
    ['broadcast', 'Ctrl+/', true, { kind: 'toggle-shortcuts' }],
    ['library', 'Ctrl+?', false, { kind: 'toggle-shortcuts' }],
    ['library', 'Shift+?', false, { kind: 'toggle-shortcuts' }],
    ['library', 'Shift+?', true, { kind: 'pass' }],
    ['library', 'Alt+?', false, { kind: 'pass' }],
    // Escape.
    ['broadcast', 'Esc', false, action('velko:escape')],
    ['broadcast', 'Esc', true, { kind: 'blur' }],
    // Broadcast: primary + Shift works while typing.
    ['broadcast', 'Ctrl+Shift+B', true, action('velko:broadcast-start')],
    ['broadcast', 'Ctrl+Shift+b', false, action('velko:broadcast-start')],
    ['broadcast', 'Ctrl+Shift+S', false, action('velko:broadcast-stop')],
    ['broadcast', 'Ctrl+Alt+Shift+S', false, { kind: 'pass' }],
    // Function keys, whatever the modifiers, outside text fields only.
    ['broadcast', 'F1', false, action('velko:deck-a-play-pause')],
    ['broadcast', 'Shift+F1', false, action('velko:deck-a-stop')],
    ['broadcast', 'F1', true, { kind: 'pass' }],
    ['broadcast', 'F2', false, action('velko:deck-b-play-pause')],
    ['broadcast', 'Shift+F2', false, action('velko:deck-b-stop')],
    ['broadcast', 'F3', false, action('velko:crossfade')],
    ['broadcast', 'Ctrl+F3', false, action('velko:crossfade')],
    ['broadcast', 'F4', false, action('velko:toggle-mic')],
    ['broadcast', 'F5', false, action('velko:deck-a-pfl')],
    ['broadcast', 'F6', false, action('velko:deck-b-pfl')],
    ['broadcast', 'F7', false, action('velko:toggle-automation')],
    ['broadcast', 'F8', false, action('velko:toggle-timer')],
    // Single keys: no modifier, outside text fields.
    ['broadcast', 'Space', false, action('velko:deck-active-play-pause')],
    ['broadcast', 'x', false, action('velko:crossfade')],
    ['broadcast', 'X', false, action('velko:crossfade')],
    ['broadcast', 'm', false, action('velko:toggle-mic')],
    ['broadcast', 'm', true, { kind: 'pass' }],
    ['broadcast', 'Shift+M', false, { kind: 'pass' }],
    ['broadcast', 'p', false, action('velko:deck-a-pfl')],
    ['broadcast', '[', false, action('velko:deck-b-pfl')],
    ['broadcast', ']', false, action('velko:toggle-automation')],
    ['broadcast', '1', false, { kind: 'action', name: 'velko:cart-trigger', detail: { index: 0, key: '1' } }],
    ['broadcast', '9', false, { kind: 'action', name: 'velko:cart-trigger', detail: { index: 8, key: '9' } }],
    ['broadcast', '0', false, { kind: 'action', name: 'velko:cart-trigger', detail: { index: 9, key: '0' } }],
    ['broadcast', '5', true, { kind: 'pass' }],
    ['broadcast', 'q', false, { kind: 'pass' }],
    // Library.
    ['library', 'Ctrl+O', true, action('velko:import-tracks')],
    ['library', 'Ctrl+r', false, action('velko:scan-library')],
    ['library', 'Ctrl+F', false, action('velko:focus-search')],
    ['library', 'Ctrl+N', false, action('velko:library-new-category')],
    ['library', '/', false, action('velko:focus-search')],
    ['library', '/', true, { kind: 'pass' }],
    ['library', 'Ctrl+Shift+O', false, { kind: 'pass' }],
    ['library', 't', false, { kind: 'pass' }],
    ['library', 'm', false, { kind: 'pass' }],
    // Playlists.
    ['playlists', 'Ctrl+N', false, action('velko:playlist-new')],
    ['playlists', 'Ctrl+S', false, action('velko:playlist-save')],
    ['playlists', 'Ctrl+F', true, action('velko:focus-search')],
    ['playlists', 'Ctrl+Shift+A', false, action('velko:playlist-add-library')],
    ['playlists', '/', false, action('velko:focus-search')],
    ['playlists', 'Ctrl+A', false, { kind: 'pass' }],
    // Schedule.
    ['schedule', 'Ctrl+N', false, action('velko:schedule-new')],
    ['schedule', 't', false, action('velko:schedule-today')],
    ['schedule', 'T', false, action('velko:schedule-today')],
    ['schedule', 't', true, { kind: 'pass' }],
    ['schedule', 'ArrowLeft', false, action('velko:schedule-prev-month')],
    ['schedule', 'ArrowRight', false, action('velko:schedule-next-month')],
    ['schedule', 'Shift+ArrowRight', false, { kind: 'pass' }],
    // Settings: only the global keys.
    ['system', 'F1', false, { kind: 'pass' }],
    ['system', 'Ctrl+N', false, { kind: 'pass' }],
    ['system', 'Esc', false, action('velko:escape')]
  ];

  it.each(rows)('in %s, %s (text field: %s)', (workspace, key, text, expected) => {
    expect(decideKey(press(key, text), ctx(workspace))).toEqual(expected);
  });

  it('uses Command as the primary modifier on macOS and Control elsewhere', () => {
    expect(decideKey(press('Cmd+2'), ctx('broadcast', true))).toEqual({ kind: 'workspace', id: 'library' });
    expect(decideKey(press('Ctrl+2'), ctx('system', true))).toEqual({ kind: 'pass' });
    expect(decideKey(press('Cmd+2'), ctx('system', false))).toEqual({ kind: 'pass' });
    expect(decideKey(press('Cmd+Shift+B'), ctx('broadcast', true))).toEqual(action('velko:broadcast-start'));
  });

  it('lets Escape close the open shortcuts map only', () => {
    expect(decideKey(press('Esc'), ctx('broadcast', false, true))).toEqual({ kind: 'close-shortcuts' });
    expect(decideKey(press('Esc', true), ctx('broadcast', false, true))).toEqual({ kind: 'close-shortcuts' });
  });
});

describe('text fields', () => {
  it.each([
    ['<input>', true],
    ['<input type="search">', true],
    ['<input type="checkbox">', false],
    ['<input type="range">', false],
    ['<textarea></textarea>', true],
    ['<select></select>', true],
    ['<div contenteditable="true"></div>', true],
    ['<div role="searchbox"></div>', true],
    ['<div role="combobox"></div>', true],
    ['<div class="cm-editor"><span id="t"></span></div>', true],
    ['<button></button>', false],
    ['<div></div>', false]
  ])('%s counts as a text field: %s', (html, expected) => {
    document.body.innerHTML = html;
    const el = document.getElementById('t') ?? document.body.firstElementChild;
    expect(isTextField(el)).toBe(expected);
    document.body.innerHTML = '';
  });
});
