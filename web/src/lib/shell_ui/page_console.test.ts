import { describe, expect, it, vi } from 'vitest';
import { consoleText, forwardConsole } from './page_console';

function rig(send = vi.fn(async (_level: string, _message: string) => null)) {
  const target = new EventTarget();
  const con = { error: vi.fn(), warn: vi.fn() };
  const shown = { error: con.error, warn: con.warn };
  const undo = forwardConsole(target as unknown as Window, con, send);
  return { target, con, shown, send, undo };
}

describe('forwardConsole', () => {
  it('sends errors and warnings to the log and still shows them in the console', () => {
    const { con, shown, send } = rig();
    con.error('[page] Saving the settings failed:', 'disk full');
    con.warn('[engine] queue restore failed:', { code: 5 });
    expect(shown.error).toHaveBeenCalledWith('[page] Saving the settings failed:', 'disk full');
    expect(shown.warn).toHaveBeenCalledOnce();
    expect(send.mock.calls).toEqual([
      ['error', '[page] Saving the settings failed: disk full'],
      ['warn', '[engine] queue restore failed: {"code":5}']
    ]);
  });

  it('sends what is thrown or rejected without a catch', () => {
    const { target, send } = rig();
    target.dispatchEvent(Object.assign(new Event('error'), { message: 'x is undefined', error: new TypeError('x is undefined'), filename: 'velko://localhost/app.js', lineno: 3, colno: 7 }));
    target.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: 'Command nope not found' }));
    expect(send.mock.calls[0][0]).toBe('error');
    expect(send.mock.calls[0][1]).toMatch(/^Uncaught TypeError: x is undefined/);
    expect(send.mock.calls[0][1]).toContain('(velko://localhost/app.js:3:7)');
    expect(send.mock.calls[1]).toEqual(['error', 'Unhandled rejection: Command nope not found']);
  });

  it('survives a channel that fails and sends nothing from inside a send', async () => {
    const con = { error: vi.fn(), warn: vi.fn() };
    const send = vi.fn(async () => {
      con.error('inner');
      throw 'no channel';
    });
    forwardConsole(new EventTarget() as unknown as Window, con, send);
    con.error('outer');
    await Promise.resolve();
    expect(send).toHaveBeenCalledOnce();
  });

  it('puts the console back', () => {
    const { con, shown, undo, send } = rig();
    undo();
    expect(con.error).toBe(shown.error);
    con.error('after');
    expect(send).not.toHaveBeenCalled();
  });

  it('writes an error with its stack, and what does not serialise as text', () => {
    const e = new Error('boom');
    e.stack = '@velko://localhost/app.js:1:1';
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    expect(consoleText([e])).toBe('Error: boom\n@velko://localhost/app.js:1:1');
    expect(consoleText([undefined, 3, loop])).toBe('undefined 3 [object Object]');
  });
});
