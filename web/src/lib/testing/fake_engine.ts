// A stand-in for the back end behind the bridge: answers commands from a table,
// records every call and can push events, so page code runs without the window.
// Answers are written in the table's own types (Answers, PayloadOf).
import type { Answers, CommandName, EventHandler, EventName, Invoke, PayloadOf, Transport } from '$lib/bridge';

type ShellAnswer = (args: Record<string, unknown>) => unknown;
export type FakeAnswers = Partial<Answers> & { [op: `plugin:${string}`]: ShellAnswer };

export class FakeEngine implements Transport {
  calls: { name: string; args: Record<string, unknown> }[] = [];
  private subscribers = new Set<EventHandler>();

  constructor(private answers: FakeAnswers = {}) {}

  on<N extends CommandName>(name: N, answer: Answers[N]): this;
  on(name: `plugin:${string}`, answer: ShellAnswer): this;
  on(name: string, answer: (args: never) => unknown) {
    (this.answers as Record<string, unknown>)[name] = answer;
    return this;
  }

  async invoke(name: string, args: Record<string, unknown>) {
    this.calls.push({ name, args });
    const answer = (this.answers as Record<string, ((a: Record<string, unknown>) => unknown) | undefined>)[name];
    if (!answer) {
      // The shell's own operations are granted by default here; commands are not.
      if (name.startsWith('plugin:')) return null;
      throw `Command ${name} not found`;
    }
    return answer(args);
  }

  subscribe(handler: EventHandler) {
    this.subscribers.add(handler);
    return () => this.subscribers.delete(handler);
  }

  emit<E extends EventName>(event: E, payload: PayloadOf<E>) {
    for (const s of this.subscribers) s(event, payload);
  }

  // One of the window shell's own events (a menu click, a file drop).
  shellEmit(event: string, payload: unknown) {
    for (const s of this.subscribers) s(event, payload);
  }

  callsOf(name: CommandName | `plugin:${string}`) {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }
}

// A typed `invoke` over any transport, for modules that take it as a dependency.
export const invokeOf =
  (t: Transport): Invoke =>
  (name, ...args) =>
    t.invoke(name, args[0] ?? {}) as Promise<never>;

// An `invoke` answered from a table, keeping each call as [name, args]; the commands in
// `fail` reject with their text.
export function tableInvoke(answers: FakeAnswers | (() => FakeAnswers), fail: Record<string, string> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const invoke: Invoke = async (name, ...args) => {
    const a: Record<string, unknown> = args[0] ?? {};
    calls.push([name, a]);
    if (fail[name]) throw fail[name];
    const table = (typeof answers === 'function' ? answers() : answers) as Record<string, ((x: unknown) => unknown) | undefined>;
    const answer = table[name];
    if (!answer) throw `Command ${name} not found`;
    return (await answer(a)) as never;
  };
  return { invoke, calls };
}
