// The page's errors and warnings in the studio's log: what the page writes to its
// console as an error or a warning, and what it throws or rejects without catching,
// goes to the shell's log operation too (a line of standard error under the page's own
// target, as VELKO_LOG lets through). Installed once, first, by the root layout.
//
//   const undo = forwardConsole();    // undo() puts the console back
import { shellCall } from '$lib/bridge';

type Level = 'error' | 'warn';
type Send = (level: Level, message: string) => Promise<unknown>;

const sendToShell: Send = (level, message) => shellCall('log', 'log', { level, message });

function partText(p: unknown): string {
  if (typeof p === 'string') return p;
  if (p instanceof Error) {
    const head = `${p.name}: ${p.message}`;
    // V8 starts its stack with the head; WebKit's holds only the frames.
    if (!p.stack) return head;
    return p.stack.startsWith(head) ? p.stack : `${head}\n${p.stack}`;
  }
  if (p === undefined) return 'undefined';
  try {
    return JSON.stringify(p) ?? String(p);
  } catch {
    return String(p);
  }
}

export const consoleText = (parts: unknown[]) => parts.map(partText).join(' ');

export function forwardConsole(target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window, con: Pick<Console, 'error' | 'warn'> = console, send: Send = sendToShell): () => void {
  // A failure while sending is not sent again.
  let sending = false;
  const post = (level: Level, message: string) => {
    if (sending) return;
    sending = true;
    try {
      void send(level, message).catch(() => {});
    } catch {
      // No channel to the shell: the console alone has it.
    } finally {
      sending = false;
    }
  };
  const original = { error: con.error, warn: con.warn };
  con.error = (...parts: unknown[]) => {
    original.error.apply(con, parts);
    post('error', consoleText(parts));
  };
  con.warn = (...parts: unknown[]) => {
    original.warn.apply(con, parts);
    post('warn', consoleText(parts));
  };
  const uncaught = (e: Event) => {
    const ev = e as ErrorEvent;
    const where = ev.filename ? ` (${ev.filename}:${ev.lineno}:${ev.colno})` : '';
    post('error', `Uncaught ${ev.error !== undefined && ev.error !== null ? partText(ev.error) : ev.message}${where}`);
  };
  const unhandled = (e: Event) => post('error', `Unhandled rejection: ${partText((e as PromiseRejectionEvent).reason)}`);
  target.addEventListener('error', uncaught);
  target.addEventListener('unhandledrejection', unhandled);
  return () => {
    con.error = original.error;
    con.warn = original.warn;
    target.removeEventListener('error', uncaught);
    target.removeEventListener('unhandledrejection', unhandled);
  };
}
