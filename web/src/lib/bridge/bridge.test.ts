import { afterEach, describe, expect, it, vi } from 'vitest';
import { dialog, emit, invoke, listen, menu, resetBridge, setTransport, appWindow } from '$lib/bridge';
import { ipcTransport } from './transport';
import { FakeEngine } from '$lib/testing/fake_engine';
import { appSettings, deckState, meters, queueSlot } from '$lib/testing/records';

afterEach(() => {
  resetBridge();
  menu.resetMenuState();
});

describe('invoke', () => {
  it('answers with the engine value and rejects with its error text unchanged', async () => {
    const engine = new FakeEngine({ get_settings: () => appSettings({ themeMode: 'dark' }) });
    setTransport(engine);
    await expect(invoke('get_settings')).resolves.toEqual(appSettings({ themeMode: 'dark' }));
    // @ts-expect-error a name outside the command table does not compile
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
    expect(engine.calls).toEqual([
      { name: 'get_settings', args: {} },
      { name: 'nope', args: {} }
    ]);
  });

  it('sends shell operations under their plugin names', async () => {
    const engine = new FakeEngine().on('plugin:window|is_fullscreen', () => false);
    setTransport(engine);
    await appWindow.setFullscreen(!(await appWindow.isFullscreen()));
    await dialog.open({ directory: true, title: 'Pick a folder' });
    expect(engine.calls.map((c) => c.name)).toEqual(['plugin:window|is_fullscreen', 'plugin:window|set_fullscreen', 'plugin:dialog|open']);
    expect(engine.calls[1].args).toEqual({ value: true });
    expect(engine.calls[2].args).toEqual({ options: { directory: true, title: 'Pick a folder' } });
  });
});

describe('the table, at compile time', () => {
  // Each line below only compiles with its @ts-expect-error: a misspelt name, a renamed
  // argument key or a key the engine's record does not have is a type error.
  it('rejects a misspelt command or event, a wrong argument key and a key the answer lacks', async () => {
    setTransport(new FakeEngine({ queue_snapshot: () => [queueSlot('s1', { title: 'A' })] }));
    // @ts-expect-error there is no such command
    await expect(invoke('queue_snapshots')).rejects.toBe('Command queue_snapshots not found');
    // @ts-expect-error the position is `positionSecs`
    await expect(invoke('seek_deck', { deck: 'A', position: 3 })).rejects.toBe('Command seek_deck not found');
    const [slot] = await invoke('queue_snapshot');
    // @ts-expect-error a queue slot carries its track under `entry`
    expect(slot.title).toBeUndefined();
    expect(slot.entry.title).toBe('A');
    // @ts-expect-error there is no such event
    await listen('deck-state-change', () => {});
  });
});

describe('the command channel', () => {
  const response = (status: number, body: string) => new Response(body, { status });

  it.each([
    ['a JSON value', 200, '[{"id":"a"}]', { ok: [{ id: 'a' }] }],
    ['null for an empty body', 200, '', { ok: null }],
    [
      'the error text',
      400,
      'invalid args `index` for command `queue_remove`: command queue_remove missing required key index',
      { err: 'invalid args `index` for command `queue_remove`: command queue_remove missing required key index' }
    ],
    ['a refusal', 400, 'window.set_title not allowed on window "main"', { err: 'window.set_title not allowed on window "main"' }]
  ])('turns %s into the call result', async (_what, status, body, expected) => {
    const t = ipcTransport(async () => response(status, body));
    const outcome = await t.invoke('x_command', {}).then(
      (ok) => ({ ok }),
      (err) => ({ err })
    );
    expect(outcome).toEqual(expected);
  });

  it('posts the arguments as text to the encoded name', async () => {
    const fetcher = vi.fn(async () => response(200, 'null'));
    await ipcTransport(fetcher as unknown as typeof fetch).invoke('plugin:window|start_dragging', { a: 1 });
    expect(fetcher).toHaveBeenCalledWith('ipc://localhost/plugin%3Awindow%7Cstart_dragging', {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain' },
      body: '{"a":1}'
    });
  });

  it('rejects with a text when the channel cannot be reached', async () => {
    const t = ipcTransport(async () => {
      throw new TypeError('Load failed');
    });
    await expect(t.invoke('play_deck', {})).rejects.toBe('Command channel unavailable: Load failed');
  });

  it('takes events from the hook the shell injects', () => {
    const subscribers: ((e: string, p: unknown) => void)[] = [];
    window.__VELKO_IPC__ = { subscribe: (h) => (subscribers.push(h), () => {}) };
    const seen: unknown[] = [];
    ipcTransport().subscribe((e, p) => seen.push([e, p]));
    subscribers[0]('meter-update', { l: 0.5 });
    expect(seen).toEqual([['meter-update', { l: 0.5 }]]);
    delete window.__VELKO_IPC__;
  });
});

describe('events', () => {
  it('delivers by name until unlistened, and one failing handler does not stop the others', async () => {
    const engine = new FakeEngine();
    setTransport(engine);
    const got: unknown[] = [];
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stopBad = await listen('deck-state-changed', () => {
      throw new Error('boom');
    });
    const stop = await listen('deck-state-changed', (e) => got.push(e.payload.deck));
    engine.emit('deck-state-changed', deckState({ deck: 'A' }));
    engine.emit('meter-update', meters());
    stop();
    stop();
    engine.emit('deck-state-changed', deckState({ deck: 'B' }));
    stopBad();
    expect(got).toEqual(['A']);
    expect(errors).toHaveBeenCalledTimes(2);
    expect(engine.callsOf('plugin:event|listen')).toEqual([{ event: 'deck-state-changed' }, { event: 'deck-state-changed' }]);
    expect(engine.callsOf('plugin:event|unlisten').length).toBe(2);
    errors.mockRestore();
  });

  it('does not subscribe when the shell refuses the listen', async () => {
    const engine = new FakeEngine().on('plugin:event|listen', () => {
      throw 'event.listen not allowed on window "other"';
    });
    setTransport(engine);
    await expect(listen('menu:open-about', () => {})).rejects.toBe('event.listen not allowed on window "other"');
  });

  it('emits through the shell with a null payload when none is given', async () => {
    const engine = new FakeEngine();
    setTransport(engine);
    await emit('menu:open-about');
    await emit('menu:open-legal', { tab: 'terms' });
    expect(engine.callsOf('plugin:event|emit')).toEqual([
      { event: 'menu:open-about', payload: null },
      { event: 'menu:open-legal', payload: { tab: 'terms' } }
    ]);
  });
});

describe('the application menu', () => {
  it('sends the tree without actions and runs an action when its item is clicked', async () => {
    const engine = new FakeEngine().on('plugin:menu|new', () => 7);
    setTransport(engine);
    const imported = vi.fn();
    await menu.setAppMenu([
      {
        kind: 'Submenu',
        text: 'File',
        items: [
          { kind: 'MenuItem', id: 'import-audio', text: 'Import Audio Files…', accelerator: 'CmdOrCtrl+O', action: imported },
          { kind: 'Predefined', item: 'Separator' },
          { kind: 'Predefined', item: 'Quit' }
        ]
      }
    ]);
    expect(engine.callsOf('plugin:menu|new')[0]).toEqual({
      items: [
        {
          kind: 'Submenu',
          text: 'File',
          enabled: true,
          items: [
            { kind: 'MenuItem', id: 'import-audio', text: 'Import Audio Files…', accelerator: 'CmdOrCtrl+O', enabled: true },
            { kind: 'Predefined', item: 'Separator', text: null },
            { kind: 'Predefined', item: 'Quit', text: null }
          ]
        }
      ]
    });
    expect(engine.callsOf('plugin:menu|set_as_app_menu')).toEqual([{ rid: 7 }]);
    engine.shellEmit(menu.MENU_ITEM_CLICK, { id: 'import-audio' });
    engine.shellEmit(menu.MENU_ITEM_CLICK, { id: 'unknown' });
    expect(imported).toHaveBeenCalledTimes(1);
  });
});

describe('window file drops', () => {
  it('hands the drop kinds with their positions and paths to the handler', async () => {
    const engine = new FakeEngine();
    setTransport(engine);
    const seen: unknown[] = [];
    const stop = await appWindow.onDragDropEvent((e) => seen.push(e.payload));
    engine.shellEmit(appWindow.DRAG_DROP_EVENT, { type: 'over', position: { x: 10, y: 20 }, paths: [] });
    engine.shellEmit(appWindow.DRAG_DROP_EVENT, { type: 'drop', position: { x: 11, y: 21 }, paths: ['/m/a b.mp3'] });
    stop();
    engine.shellEmit(appWindow.DRAG_DROP_EVENT, { type: 'leave', position: { x: 0, y: 0 }, paths: [] });
    expect(seen).toEqual([
      { type: 'over', position: { x: 10, y: 20 }, paths: [] },
      { type: 'drop', position: { x: 11, y: 21 }, paths: ['/m/a b.mp3'] }
    ]);
  });
});
