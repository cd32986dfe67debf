import { afterEach, describe, expect, it } from 'vitest';
import { broadcastCfg, broadcastStatus, output } from '$lib/testing/records';
import { flushSync, mount, unmount } from 'svelte';
import { resetBridge, setTransport } from '$lib/bridge';
import { FakeEngine } from '$lib/testing/fake_engine';
import { settleMicrotasks } from '$lib/testing/fake_clock';
import { broadcastCfgStore, isInitializedStore, liveOutputIdsStore, unsavedOutputIdStore } from '$lib/stores/broadcast.svelte';
import type { BroadcastCfgSent } from '$lib/bridge/records';
import BroadcastOutputsPanel from './BroadcastOutputsPanel.svelte';

const ENC = { encoder_type: 'mp3', bitrate_kbps: 128, quality: 3, bits_per_sample: 16, bit_depth: 16 };
const MAIN = { id: 'o1', label: 'Main', output_type: 'icecast', enabled: true, host: 'radio.local', port: 8000, mount: '/live.mp3', codec: 'mp3', codec_bitrate_kbps: 128 };

let component: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (component) unmount(component);
  component = null;
  document.body.innerHTML = '';
  resetBridge();
  unsavedOutputIdStore.current = null;
  liveOutputIdsStore.current = new Set();
  isInitializedStore.current = false;
});

function backEnd(held: BroadcastCfgSent, configure: (cfg: BroadcastCfgSent) => void = () => {}) {
  const engine = new FakeEngine({
    list_audio_devices: () => [],
    get_broadcast_config: () => broadcastCfg({ encoder: held.encoder, outputs: structuredClone(held.outputs).map((o) => output(o)) }),
    get_broadcast_status: () => broadcastStatus({ output_count: 1, enabled_output_count: 1 }),
    configure_broadcast: (a) => {
      configure(a.config);
      return null;
    },
    start_broadcast_output: () => null
  });
  setTransport(engine);
  return engine;
}

async function show() {
  component = mount(BroadcastOutputsPanel, { target: document.body });
  for (let i = 0; i < 5; i++) await settleMicrotasks();
  flushSync();
}
const click = async (el: Element | null | undefined) => {
  (el as HTMLElement).click();
  for (let i = 0; i < 5; i++) await settleMicrotasks();
  flushSync();
};
const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text);

describe('BroadcastOutputsPanel', () => {
  it('keeps a just-added output out of another output going live', async () => {
    const engine = backEnd({ encoder: ENC, outputs: [MAIN] });
    isInitializedStore.current = true;
    await show();
    await click(button('Add Output'));
    await click(document.querySelector('[data-testid=add-output-confirm]'));
    expect(broadcastCfgStore.current.outputs).toHaveLength(2);
    expect(unsavedOutputIdStore.current).not.toBeNull();
    await click(document.querySelector('[data-testid=output-onair]'));
    const sent = engine.callsOf('configure_broadcast');
    expect(sent).toHaveLength(1);
    expect((sent[0].config as BroadcastCfgSent).outputs.map((o) => o.id)).toEqual(['o1']);
  });

  it('shows a failed save and goes back to what the back end holds, keeping the editor open', async () => {
    backEnd({ encoder: ENC, outputs: [MAIN] }, () => {
      throw 'Invalid port 0 for output';
    });
    await show();
    await click(document.querySelector('[data-testid=output-configure]'));
    const label = document.querySelector('input[placeholder="Output name…"]') as HTMLInputElement;
    label.value = 'Renamed';
    label.dispatchEvent(new Event('input'));
    flushSync();
    await click(button('Save Changes'));
    expect(document.querySelector('[data-testid=editor-error]')?.textContent).toContain('Invalid port 0 for output');
    expect(broadcastCfgStore.current.outputs.map((o) => o.label)).toEqual(['Main']);
    expect(document.querySelector('[data-testid=output-editor]')).not.toBeNull();
  });
});
