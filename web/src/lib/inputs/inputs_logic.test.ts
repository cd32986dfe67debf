import { describe, expect, it } from 'vitest';
import { micSlot } from '$lib/testing/records';
import {
  applyMeters,
  applyMicState,
  DEVICE_CONFLICT,
  hostOf,
  isVirtualDevice,
  labelFromDevice,
  litSegments,
  mergeRows,
  nextCollapsed,
  nextSlotKey,
  slotConflict,
  slotKind,
  slotRecord,
  URL_CONFLICT
} from './inputs_logic';
import type { MicSlotConfig } from '$lib/bridge/records';

const mic = (key: string, deviceName: string): MicSlotConfig => micSlot({ slotKey: key, label: '', slotType: 'microphone', deviceName });
const stream = (key: string, url: string): MicSlotConfig => micSlot({ slotKey: key, label: '', slotType: 'stream', url });

describe('inputs', () => {
  it.each([
    ['BlackHole 2ch', true],
    ['bLaCkHoLe 16ch', true],
    ['Monitor of Built-in Audio Analog Stereo', true],
    ['alsa_output.pci.monitor', true],
    ['PipeWire Loopback', true],
    ['Rode NT-USB', false],
    ['', false]
  ])('%s is virtual: %s', (name, want) => expect(isVirtualDevice(name)).toBe(want));

  it('names the kind of a slot', () => {
    expect(slotKind(mic('mic1', 'VB-Audio Cable'))).toBe('Virtual');
    expect(slotKind(mic('mic1', 'USB Mic'))).toBe('Mic');
    expect(slotKind(stream('mic1', 'http://a'))).toBe('Stream');
  });

  it('finds the first free key, none at eight', () => {
    expect(nextSlotKey(['mic1', 'mic3'])).toBe('mic2');
    expect(nextSlotKey(['mic1', 'mic2', 'mic3', 'mic4', 'mic5', 'mic6', 'mic7', 'mic8'])).toBeNull();
  });

  it('refuses a device or a stream URL another slot uses', () => {
    const others = [mic('mic1', 'USB Mic'), stream('mic2', ' http://Radio.example:8000/live.mp3 ')];
    expect(slotConflict({ slotType: 'microphone', deviceName: 'USB Mic', url: '' }, others)).toBe(DEVICE_CONFLICT);
    expect(slotConflict({ slotType: 'microphone', deviceName: 'Other', url: '' }, others)).toBeNull();
    expect(slotConflict({ slotType: 'stream', deviceName: '', url: 'HTTP://radio.example:8000/LIVE.mp3' }, others)).toBe(URL_CONFLICT);
    expect(slotConflict({ slotType: 'stream', deviceName: '', url: 'http://radio.example:8000/other.mp3' }, others)).toBeNull();
  });

  it('labels a new slot from its device or URL', () => {
    expect(labelFromDevice('USB Mic (2- Rode)')).toBe('USB Mic');
    expect(labelFromDevice('Monitor of Sink')).toBe('Monitor of Sink');
    expect(hostOf('http://radio.example:8000/live.mp3')).toBe('radio.example');
    expect(hostOf('not a url')).toBeNull();
  });

  it('saves a new slot under the first free key, an edited one under its own', () => {
    const existing = [mic('mic1', 'A'), mic('mic3', 'B')];
    expect(slotRecord({ slotType: 'stream', deviceName: 'ignored', url: ' http://x/y ', label: ' ', gain: 0.5 }, null, existing)).toEqual({
      slotKey: 'mic2',
      label: 'http://x/y',
      slotType: 'stream',
      url: 'http://x/y',
      gain: 0.5,
      sortOrder: 2
    });
    expect(slotRecord({ slotType: 'microphone', deviceName: 'C', url: '', label: 'Host', gain: 1 }, { ...existing[1], sortOrder: 7 }, existing)).toEqual({
      slotKey: 'mic3',
      label: 'Host',
      slotType: 'microphone',
      deviceName: 'C',
      gain: 1,
      sortOrder: 7
    });
  });

  it('keeps the panel fields across a reload and moves meters past 0.005 only', () => {
    const rows = mergeRows([mic('mic1', 'A'), mic('mic2', 'B')], []);
    expect(rows[0]).toMatchObject({ enabled: false, level: 0 });
    const lit = applyMeters(rows, { mic1_l: 0.5, mic1_r: 0.25, mic2_l: 0.004 })!;
    expect(lit[0]).toMatchObject({ left: 0.5, right: 0.25, level: 0.5 });
    expect(lit[1]).toBe(rows[1]);
    expect(applyMeters(lit, { mic1_l: 0.503, mic1_r: 0.25 })).toBeNull();
    const kept = mergeRows([mic('mic1', 'A2')], [{ ...lit[0], enabled: true }]);
    expect(kept[0]).toMatchObject({ deviceName: 'A2', enabled: true, level: 0.5 });
    expect(litSegments(0.5).filter(Boolean)).toHaveLength(12);
    expect(litSegments(0).filter(Boolean)).toHaveLength(0);
  });

  it('shows an input that failed to open as off with the engine text, and clears it once it opens', () => {
    const on = mergeRows([stream('mic1', 'http://127.0.0.1:9/live.mp3'), mic('mic2', 'B')], []).map((r) => ({ ...r, enabled: true, level: 0.3 }));
    const failed = applyMicState(on, { slot: 'mic1', state: 'error', device_name: 'http://127.0.0.1:9/live.mp3', sample_rate: 0, channels: 0, error: 'Stream connection failed: Connection refused' })!;
    expect(failed[0]).toMatchObject({ enabled: false, level: 0, error: 'Stream connection failed: Connection refused' });
    expect(failed[1]).toBe(on[1]);
    // A reload keeps the text until the slot opens.
    expect(mergeRows([stream('mic1', 'http://127.0.0.1:9/live.mp3')], failed)[0].error).toBe('Stream connection failed: Connection refused');
    expect(applyMicState(failed, { slot: 'mic1', state: 'open', device_name: 'x', sample_rate: 48000, channels: 2 })![0]).toMatchObject({ enabled: true, error: null });
    expect(applyMicState(on, { slot: 'mic2', state: 'closed', device_name: '', sample_rate: 0, channels: 0 })![1]).toMatchObject({ enabled: false, level: 0 });
    expect(applyMicState(on, { slot: 'mic5', state: 'error', device_name: '', sample_rate: 0, channels: 0 })).toBeNull();
    expect(applyMicState(on, { slot: 'mic1', state: 'error', device_name: '', sample_rate: 0, channels: 0 })![0].error).toBe('MIC1 could not be opened');
  });

  it('collapses with no slots and opens when the first one arrives', () => {
    expect(nextCollapsed(false, null, 0)).toBe(true);
    expect(nextCollapsed(true, null, 2)).toBe(false);
    expect(nextCollapsed(true, 0, 1)).toBe(false);
    expect(nextCollapsed(false, 1, 0)).toBe(true);
    expect(nextCollapsed(true, 2, 3)).toBe(true);
  });
});
