import { afterEach, describe, expect, it, vi } from 'vitest';
import { resetBridge, setTransport } from '$lib/bridge';
import { FakeEngine } from '$lib/testing/fake_engine';
import { menuTree } from './menu';
import { checkForUpdatesFromMenu, scheduleUpdateChecks } from './updates';
import { updateStateStore } from './shell.svelte';

afterEach(() => {
  resetBridge();
  vi.useRealTimers();
  updateStateStore.current = null;
});

const texts = (entries: ReturnType<typeof menuTree>) => entries.map((e) => (e.kind === 'Submenu' ? e.text : e.kind === 'MenuItem' ? e.text : e.item));

describe('the application menu', () => {
  it('on Linux has no application or Window submenu; About leads Help, Settings and Quit close File', () => {
    const tree = menuTree(false);
    expect(texts(tree)).toEqual(['File', 'Edit', 'View', 'Help']);
    const sub = (name: string) => (tree.find((e) => e.kind === 'Submenu' && e.text === name) as { items: ReturnType<typeof menuTree> }).items;
    expect(texts(sub('File')).slice(-3)).toEqual(['Studio Settings…', 'Separator', 'Quit']);
    expect(texts(sub('Help')).slice(0, 2)).toEqual(['About velko', 'Check for Updates…']);
    expect(texts(sub('View'))).toContain('Toggle Full Screen');
  });

  it('on macOS adds the application and Window submenus', () => {
    expect(texts(menuTree(true))).toEqual(['velko', 'File', 'Edit', 'View', 'Window', 'Help']);
  });
});

describe('update checks', () => {
  it('says the running version is the newest when nothing is offered', async () => {
    const engine = new FakeEngine().on('plugin:app|version', () => '0.21.1').on('plugin:updater|check', () => null);
    setTransport(engine);
    await checkForUpdatesFromMenu();
    expect(engine.callsOf('plugin:dialog|message')).toEqual([{ message: "You're up to date! velko v0.21.1 is currently the newest version.", title: 'Check for Updates', kind: 'info' }]);
  });

  it('falls back to the page version when the shell cannot say, and offers what the check finds', async () => {
    const engine = new FakeEngine()
      .on('plugin:app|version', () => {
        throw 'no';
      })
      .on('plugin:updater|check', () => ({ version: '0.22.0', body: 'Notes' }));
    setTransport(engine);
    await checkForUpdatesFromMenu();
    expect(updateStateStore.current).toMatchObject({ available: true, version: '0.22.0', currentVersion: __APP_VERSION__, body: 'Notes' });
    expect(engine.callsOf('plugin:event|emit')).toEqual([{ event: 'menu:open-updater', payload: null }]);
  });

  it('checks 5 s after start and every 4 h', async () => {
    vi.useFakeTimers();
    const engine = new FakeEngine().on('plugin:updater|check', () => null);
    setTransport(engine);
    const stop = scheduleUpdateChecks();
    await vi.advanceTimersByTimeAsync(8 * 3600_000 + 60_000);
    expect(engine.callsOf('plugin:updater|check')).toHaveLength(3);
    stop();
  });
});
