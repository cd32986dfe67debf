// A stand-in for the back end behind the bridge: answers commands from a table,
// records every call and can push events, so page code runs without the window.
import type { EventHandler, Transport } from '$lib/bridge';

type Answerer = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export class FakeEngine implements Transport {
  calls: { name: string; args: Record<string, unknown> }[] = [];
  private subscribers = new Set<EventHandler>();

  constructor(private answers: Record<string, Answerer> = {}) {}

  on(name: string, answer: Answerer) {
    this.answers[name] = answer;
    return this;
  }

  async invoke(name: string, args: Record<string, unknown>) {
    this.calls.push({ name, args });
    const answer = this.answers[name];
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

  emit(event: string, payload: unknown) {
    for (const s of this.subscribers) s(event, payload);
  }

  callsOf(name: string) {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }
}
