// Commands, events and the injection point; index.ts re-exports this with the shell operations.
import type { ArgsParam, AnswerOf, CommandName, EventName, PageEventName, PayloadOf } from './commands';
import { ipcTransport, type Transport } from './transport';

export type { Transport, EventHandler } from './transport';
export type { Answers, AnswerOf, ArgsOf, ArgsParam, CommandName, EventName, Invoke, PayloadOf } from './commands';

let transport: Transport | null = null;
let unsubscribe: (() => void) | null = null;
const listeners = new Map<string, Map<number, (e: ShellEvent<unknown>) => void>>();
let nextListenerId = 1;

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

function deliver(event: string, payload: unknown) {
  const byId = listeners.get(event);
  if (!byId) return;
  for (const [id, handler] of [...byId]) {
    try {
      handler({ event, id, payload });
    } catch (e) {
      console.error(`[bridge] listener of ${event} failed:`, e);
    }
  }
}

declare global {
  interface Window {
    // A fake engine the page's browser tests put in place before the page loads;
    // honoured by the development server only, never by the built page.
    __VELKO_TEST_TRANSPORT__?: Transport;
  }
}

function current(): Transport {
  if (!transport) {
    const fake = import.meta.env.DEV && typeof window !== 'undefined' ? window.__VELKO_TEST_TRANSPORT__ : undefined;
    setTransport(fake ?? ipcTransport());
  }
  return transport!;
}

// The injection point: the window's channel by default, a fake engine in tests.
export function setTransport(next: Transport) {
  unsubscribe?.();
  transport = next;
  unsubscribe = next.subscribe(deliver);
}

export function resetBridge() {
  unsubscribe?.();
  unsubscribe = null;
  transport = null;
  listeners.clear();
}

// A command of the table (commands.ts): its argument record in, its answer out.
export function invoke<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<AnswerOf<N>> {
  return current().invoke(name, args[0] ?? {}) as Promise<AnswerOf<N>>;
}

// One of the shell's own operations ("plugin:window|maximize"), typed by its wrapper.
export function shellCall<T = unknown>(area: string, operation: string, args: Record<string, unknown> = {}) {
  return current().invoke(`plugin:${area}|${operation}`, args) as Promise<T>;
}

// An event of the table (commands.ts). Resolves once the shell has granted the
// subscription; the result stops it.
export function listen<E extends EventName>(event: E, handler: (e: ShellEvent<PayloadOf<E>>) => void): Promise<() => void> {
  return shellListen(event, handler);
}

// One of the shell's own events (the window's drops, menu clicks, an update's
// progress), typed by the wrapper that hears it.
export async function shellListen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void> {
  current();
  await shellCall('event', 'listen', { event });
  const id = nextListenerId++;
  if (!listeners.has(event)) listeners.set(event, new Map());
  listeners.get(event)!.set(id, handler as (e: ShellEvent<unknown>) => void);
  return () => {
    const byId = listeners.get(event);
    if (!byId?.delete(id)) return;
    if (byId.size === 0) listeners.delete(event);
    shellCall('event', 'unlisten', { event, eventId: id }).catch(() => {});
  };
}

export type Listen = typeof listen;

export function emit<E extends PageEventName>(event: E, ...payload: PayloadOf<E> extends null ? [] : [payload: PayloadOf<E>]): Promise<void> {
  return shellCall<void>('event', 'emit', { event, payload: payload[0] ?? null });
}
