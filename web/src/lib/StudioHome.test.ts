import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import StudioHome from './StudioHome.svelte';
import { resetBridge, setTransport } from '$lib/bridge';
import { FakeEngine } from '$lib/testing/fake_engine';

const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  flushSync();
};

let component: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (component) unmount(component);
  component = null;
  document.body.innerHTML = '';
  resetBridge();
});

function show(engine: FakeEngine) {
  setTransport(engine);
  component = mount(StudioHome, { target: document.body });
}

describe('StudioHome', () => {
  it('lists the devices the engine answers, outputs and inputs, with the version', async () => {
    show(
      new FakeEngine({
        list_audio_devices: () => [
          { id: 'velko_a', name: 'VelkoSinkA', kind: 'Output', is_default: true },
          { id: 'velko_a.monitor', name: 'Monitor of VelkoSinkA', kind: 'Input', is_default: false }
        ],
        'plugin:app|version': () => '0.21.1'
      })
    );
    await settle();
    const rows = [...document.querySelectorAll('[data-testid=device-list] li')].map((li) => li.textContent?.replace(/\s+/g, ' ').trim());
    expect(rows).toEqual(['Output VelkoSinkA default', 'Input Monitor of VelkoSinkA']);
    expect(document.querySelector('[data-testid=version]')?.textContent).toBe('v0.21.1');
  });

  it('shows the error text when the listing fails, and the fallback version when the shell does not answer', async () => {
    show(new FakeEngine().on('plugin:app|version', () => Promise.reject('refused')));
    await settle();
    expect(document.querySelector('[data-testid=devices-error]')?.textContent).toBe('Command list_audio_devices not found');
    expect(document.querySelector('[data-testid=version]')?.textContent).toBe('v0.19.0');
  });

  it('says so when there are no devices', async () => {
    show(new FakeEngine({ list_audio_devices: () => [] }));
    await settle();
    expect(document.querySelector('[data-testid=devices-empty]')?.textContent).toBe('No audio devices found');
  });
});
