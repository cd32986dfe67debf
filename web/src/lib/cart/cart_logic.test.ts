import { describe, expect, it } from 'vitest';
import { autoStopMs, bankTabLabel, clipLabel, fadeMs, offeredClips, pageCount, pageSlots, padRecord, rowsForHeight } from './cart_logic';
import type { SoundPadInfo } from '$lib/bridge/records';

const pad = (id: string, extra: Partial<SoundPadInfo> = {}): SoundPadInfo => ({
  id,
  title: `Pad ${id}`,
  duration: 2,
  keyboardShortcut: '',
  isLooping: false,
  isLoaded: true,
  bankId: 'default',
  colorHex: '#ef4444',
  category: 'jingle',
  fadeInMs: 0,
  fadeOutMs: 0,
  filePath: `/m/${id}.wav`,
  ...extra
});
const pads = (n: number) => Array.from({ length: n }, (_, i) => pad(`p${i}`));

describe('the grid', () => {
  it.each([
    [400, 5],
    [92 + 62 * 3 - 4, 3],
    [100, 1],
    [0, 1],
    [700, 10]
  ])('a panel %i px high holds %i rows', (h, rows) => expect(rowsForHeight(h)).toBe(rows));

  it('counts one extra slot for the Add Pad tile', () => {
    expect(pageCount(11, 12)).toBe(1);
    expect(pageCount(12, 12)).toBe(2);
    expect(pageCount(0, 12)).toBe(1);
  });

  it('shows pads, then the Add Pad tile, then placeholders', () => {
    const eleven = pageSlots(pads(11), 0, 12);
    expect(eleven.map((s) => s.kind)).toEqual([...Array(11).fill('pad'), 'add']);
    const second = pageSlots(pads(12), 1, 12);
    expect(second[0]).toMatchObject({ kind: 'add', id: 'empty-add-12' });
    expect(second[1]).toMatchObject({ kind: 'placeholder', id: 'empty-placeholder-13' });
    expect(second).toHaveLength(12);
  });

  it('shortens the other tabs to B{n}', () => {
    expect(bankTabLabel('Bank 2', false)).toBe('B2');
    expect(bankTabLabel('bank  3', false)).toBe('B3');
    expect(bankTabLabel('Bank 2', true)).toBe('Bank 2');
    expect(bankTabLabel('Jingles', false)).toBe('Jingles');
  });
});

describe('pads', () => {
  it('plays for its length plus the fade-out, forever while looping', () => {
    expect(autoStopMs({ duration: 10, fadeOutMs: 500, isLooping: false })).toBe(10500);
    expect(autoStopMs({ duration: 10, fadeOutMs: 500, isLooping: true })).toBeNull();
    expect(autoStopMs({ duration: 0, fadeOutMs: 0, isLooping: false })).toBeNull();
  });

  it('reads fade fields as whole milliseconds within range', () => {
    expect(fadeMs('250.7')).toBe(250);
    expect(fadeMs('')).toBe(0);
    expect(fadeMs('abc')).toBe(0);
    expect(fadeMs('9000')).toBe(5000);
    expect(fadeMs('-5')).toBe(0);
  });

  it('offers short clips by title, and the chosen file whatever its length', () => {
    const tracks = [
      { path: '/b', title: 'Zed', durationSecs: 30 },
      { path: '/long', title: 'Long', durationSecs: 200 },
      { path: '/a', title: 'Éclair', artist: 'X', durationSecs: 0 },
      { path: '/c', title: 'alpha' }
    ];
    expect(offeredClips(tracks, '').map((t) => t.path)).toEqual(['/c', '/a', '/b']);
    expect(offeredClips(tracks, '/long').map((t) => t.path)).toEqual(['/c', '/a', '/long', '/b']);
    expect(clipLabel(tracks[1])).toBe('Long (3:20) — EXCEEDS 2m LIMIT');
    expect(clipLabel(tracks[2])).toBe('Éclair - X');
    expect(offeredClips([tracks[1]], '')).toEqual([]);
  });

  it('an edited pad keeps its id, file, length, fades, loop flag and place', () => {
    const list = [pad('a'), pad('b', { duration: 4.5, fadeInMs: 100, fadeOutMs: 200, isLooping: true })];
    const record = padRecord({
      draft: { title: ' New name ', path: '/m/b.wav', color: '#22c55e', shortcut: '2' },
      pad: list[1],
      bankId: 'default',
      pads: list,
      clipSecs: null,
      newId: () => 'never'
    });
    expect(record).toEqual({
      id: 'b',
      bankId: 'default',
      title: 'New name',
      filePath: '/m/b.wav',
      durationSecs: 4.5,
      colorHex: '#22c55e',
      category: 'jingle',
      keyboardShortcut: '2',
      fadeInMs: 100,
      fadeOutMs: 200,
      isLoop: true,
      gain: 1,
      sortOrder: 1
    });
  });

  it('a new pad gets a new id and goes last', () => {
    const record = padRecord({ draft: { title: 'T', path: '/x.wav', color: '#6366f1', shortcut: '' }, pad: null, bankId: 'b2', pads: pads(3), clipSecs: 7, newId: () => 'uuid-1' });
    expect(record).toMatchObject({ id: 'uuid-1', bankId: 'b2', durationSecs: 7, category: '', fadeInMs: 0, isLoop: false, sortOrder: 3 });
  });
});
