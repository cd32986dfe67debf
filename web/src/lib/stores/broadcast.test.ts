import { afterEach, describe, expect, it, vi } from 'vitest';
import { resetBridge, setTransport } from '$lib/bridge';
import { FakeEngine } from '$lib/testing/fake_engine';
import {
  addEncoderPreset,
  broadcastCfgStore,
  broadcastErrorStore,
  encoderPresetsStore,
  isConnectingStore,
  liveOutputIdsStore,
  loadBroadcastConfig,
  outputFormat,
  presetLabel,
  refreshBroadcastStatus,
  toggleOutput,
  reencodeConflict,
  saveBroadcastConfig,
  unsavedOutputIdStore
} from './broadcast.svelte';
import type { BroadcastCfgSent, OutputHealth, OutputSent } from '$lib/bridge/records';
import { broadcastCfg, broadcastStatus, output, outputHealth } from '$lib/testing/records';

afterEach(() => {
  resetBridge();
  liveOutputIdsStore.current = new Set();
});

const out = (o: Partial<OutputSent>): OutputSent => ({ id: 'o1', label: 'Main', output_type: 'icecast', enabled: true, ...o });
const status = (running: boolean, states: [string, OutputHealth['state']][]) =>
  broadcastStatus({ running, output_count: states.length, enabled_output_count: states.length, outputs: states.map(([id, state]) => outputHealth({ id, state })) });

describe('output format', () => {
  it.each([
    [{ codec: 'opus' }, 'opus', 128],
    [{ output_type: 'shoutcast', mount: '/x.opus' }, 'mp3', 128],
    [{ mount: '/live.opus' }, 'opus', 128],
    [{ content_type: 'audio/mpeg', stream_bitrate_kbps: 192 }, 'mp3', 192],
    [{ output_type: 'hls', file_extension: 'aac' }, 'aac', 128],
    [{ codec_bitrate_kbps: 64, stream_bitrate_kbps: 96 }, 'mp3', 64]
  ] as const)('%o is sent as %s at %i kbps', (o, codec, kbps) => {
    expect(outputFormat(out(o as Partial<OutputSent>))).toEqual({ codec, kbps });
  });
});

describe('presets', () => {
  it('starts from the four defaults and adds a preset only once', () => {
    expect(encoderPresetsStore.current.map(presetLabel)).toEqual(['MP3 96 kbps', 'MP3 128 kbps', 'Opus 64 kbps', 'Opus 96 kbps']);
    addEncoderPreset({ codec: 'mp3', bitrate_kbps: 128 });
    expect(encoderPresetsStore.current).toHaveLength(4);
    expect(JSON.parse(localStorage.getItem('velko.encoderPresets.v1')!)).toHaveLength(4);
  });
});

describe('toggleOutput', () => {
  it('moves the shared encoder to the output, sends the whole configuration, starts it and reads the status', async () => {
    const engine = new FakeEngine({
      configure_broadcast: () => null,
      start_broadcast_output: () => null,
      get_broadcast_status: () => status(true, [['o1', 'on_air']])
    });
    setTransport(engine);
    broadcastCfgStore.current = { encoder: { encoder_type: 'mp3', bitrate_kbps: 128, quality: 3, bits_per_sample: 16, bit_depth: 16 }, outputs: [out({ codec: 'opus', codec_bitrate_kbps: 96 })] };
    await toggleOutput('o1');
    expect(engine.calls.map((c) => c.name)).toEqual(['configure_broadcast', 'start_broadcast_output', 'get_broadcast_status']);
    expect((engine.calls[0].args.config as { encoder: unknown }).encoder).toMatchObject({ encoder_type: 'opus', bitrate_kbps: 96 });
    expect(engine.calls[1].args).toEqual({ outputId: 'o1' });
    expect([...liveOutputIdsStore.current]).toEqual(['o1']);
    expect(isConnectingStore.current).toBe(false);
  });

  it('puts the live set back and keeps the error text when the start fails', async () => {
    setTransport(
      new FakeEngine({
        configure_broadcast: () => null,
        start_broadcast_output: () => {
          throw 'Output o1 not found';
        }
      })
    );
    liveOutputIdsStore.current = new Set(['o2']);
    await toggleOutput('o1');
    expect([...liveOutputIdsStore.current]).toEqual(['o2']);
    expect(broadcastErrorStore.current).toBe('Output o1 not found');
  });

  it('empties the live set when the status is not running', async () => {
    setTransport(new FakeEngine({ get_broadcast_status: () => status(false, [['o1', 'on_air']]) }));
    liveOutputIdsStore.current = new Set(['o1']);
    await refreshBroadcastStatus();
    expect(liveOutputIdsStore.current.size).toBe(0);
    vi.restoreAllMocks();
  });
});

describe('the unsaved output and the shared encoder', () => {
  const enc = { encoder_type: 'mp3', bitrate_kbps: 128, quality: 3, bits_per_sample: 16, bit_depth: 16 };
  afterEach(() => (unsavedOutputIdStore.current = null));

  it('never sends an unsaved output with another output toggle', async () => {
    const engine = new FakeEngine({ configure_broadcast: () => null, start_broadcast_output: () => null, get_broadcast_status: () => status(true, [['o1', 'on_air']]) });
    setTransport(engine);
    broadcastCfgStore.current = { encoder: enc, outputs: [out({}), out({ id: 'new', label: 'New' })] };
    unsavedOutputIdStore.current = 'new';
    await toggleOutput('o1');
    expect((engine.callsOf('configure_broadcast')[0].config as BroadcastCfgSent).outputs.map((o) => o.id)).toEqual(['o1']);
    // Its own pill cannot take it on air before it is saved.
    engine.calls.length = 0;
    await toggleOutput('new');
    expect(engine.calls).toEqual([]);
    expect(broadcastErrorStore.current).toBe('Save this output before taking it on air.');
  });

  it('refuses to take an output live on another codec while others are on air', async () => {
    const engine = new FakeEngine({ configure_broadcast: () => null, start_broadcast_output: () => null });
    setTransport(engine);
    broadcastCfgStore.current = { encoder: enc, outputs: [out({ codec: 'mp3', codec_bitrate_kbps: 128 }), out({ id: 'o2', label: 'Opus', codec: 'opus', codec_bitrate_kbps: 64 })] };
    liveOutputIdsStore.current = new Set(['o1']);
    await toggleOutput('o2');
    expect(engine.calls).toEqual([]);
    expect(broadcastErrorStore.current).toBe(
      'Cannot take "Opus" live: it uses Opus 64 kbps while the outputs on air run on MP3 128 kbps. Choose the same encoder preset, or stop the live outputs first.'
    );
    expect(reencodeConflict(broadcastCfgStore.current, new Set(), 'o2')).toBeNull();
  });

  it('sends the unsaved output with its own save, then reads back the back end', async () => {
    const held = broadcastCfg({ encoder: enc, outputs: [output({ id: 'o1', label: 'Main' }), output({ id: 'new' })] });
    const engine = new FakeEngine({ configure_broadcast: () => null, get_broadcast_config: () => held, get_broadcast_status: () => status(false, []) });
    setTransport(engine);
    broadcastCfgStore.current = { encoder: enc, outputs: [out({}), out({ id: 'new' })] };
    unsavedOutputIdStore.current = 'new';
    await saveBroadcastConfig('new');
    expect((engine.callsOf('configure_broadcast')[0].config as BroadcastCfgSent).outputs).toHaveLength(2);
    expect(unsavedOutputIdStore.current).toBeNull();
  });

  it('keeps an output added before the first load of the configuration answered', async () => {
    let answer: (cfg: ReturnType<typeof broadcastCfg>) => void = () => {};
    const held = broadcastCfg({ encoder: enc, outputs: [output({ id: 'o1', label: 'Main' })] });
    setTransport(new FakeEngine({ get_broadcast_config: () => new Promise<ReturnType<typeof broadcastCfg>>((r) => (answer = r)), get_broadcast_status: () => status(false, []) }));
    broadcastCfgStore.current = { encoder: enc, outputs: [] };
    const loading = loadBroadcastConfig();
    // The operator adds an output while the engine has not answered yet.
    broadcastCfgStore.current = { encoder: enc, outputs: [out({ id: 'new', label: 'New' })] };
    unsavedOutputIdStore.current = 'new';
    answer(held);
    await loading;
    expect(broadcastCfgStore.current.outputs.map((o) => o.id)).toEqual(['o1', 'new']);
    expect(unsavedOutputIdStore.current).toBe('new');
  });

  it('puts the store back to what the back end holds when a save fails', async () => {
    const held = broadcastCfg({ encoder: enc, outputs: [output({ id: 'o1', label: 'Held' })] });
    setTransport(new FakeEngine({ configure_broadcast: () => Promise.reject('Invalid port 0 for output'), get_broadcast_config: () => held }));
    broadcastCfgStore.current = { encoder: enc, outputs: [out({ label: 'Edited' })] };
    await expect(saveBroadcastConfig('o1')).rejects.toBe('Invalid port 0 for output');
    expect(broadcastCfgStore.current.outputs.map((o) => o.label)).toEqual(['Held']);
  });
});
