// The real engine behind the page's bridge: velko-cmd as a child process, spoken to in
// its JSON lines, as a Transport. Every answer and every event is kept for the check.
//
//   const engine = await VelkoCmd.start(binary, home);
//   setTransport(engine);  await invoke('queue_snapshot');
//   const payload = await engine.nextEvent('queue-changed');
//   await engine.quit();
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { createInterface } from 'node:readline';
import type { EventHandler, Transport } from '../src/lib/bridge/transport';

export interface Exchange {
  name: string;
  args: Record<string, unknown>;
  ok: boolean;
  // The answer, or the error text.
  value: unknown;
}

export interface Heard {
  event: string;
  payload: unknown;
}

// Generous: the check runs beside the whole test suite on a loaded machine.
export const DEADLINE_MS = 60_000;

export class VelkoCmd implements Transport {
  readonly exchanges: Exchange[] = [];
  readonly heard: Heard[] = [];
  readonly stderr: string[] = [];
  private readonly pending = new Map<number, (line: { ok?: unknown; err?: unknown }) => void>();
  private readonly subscribers = new Set<EventHandler>();
  private readonly waiters: { accept: (h: Heard) => boolean; resolve: (h: Heard) => void }[] = [];
  private nextId = 1;
  private exited: Promise<number>;

  private constructor(private readonly child: ChildProcessWithoutNullStreams) {
    createInterface({ input: child.stdout }).on('line', (line) => this.take(line));
    createInterface({ input: child.stderr }).on('line', (line) => this.stderr.push(line));
    this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? (signal ? 128 : -1))));
    void this.exited.then(() => {
      for (const answer of this.pending.values()) answer({ err: 'velko-cmd ended' });
      this.pending.clear();
    });
  }

  static start(binary: string, env: Record<string, string>): VelkoCmd {
    const child = spawn(binary, [], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
    return new VelkoCmd(child);
  }

  private take(line: string) {
    let parsed: { id?: unknown; ok?: unknown; err?: unknown; event?: unknown; payload?: unknown };
    try {
      parsed = JSON.parse(line);
    } catch {
      this.stderr.push(`unreadable output line: ${line}`);
      return;
    }
    if (typeof parsed.event === 'string') {
      const heard = { event: parsed.event, payload: parsed.payload };
      // The meters come every 33 ms: a few are enough to check them.
      if (heard.event !== 'meter-update' || this.heard.filter((h) => h.event === 'meter-update').length < 20) this.heard.push(heard);
      for (const s of [...this.subscribers]) s(heard.event, heard.payload);
      for (const w of [...this.waiters])
        if (w.accept(heard)) {
          this.waiters.splice(this.waiters.indexOf(w), 1);
          w.resolve(heard);
        }
      return;
    }
    const answer = typeof parsed.id === 'number' ? this.pending.get(parsed.id) : undefined;
    if (answer) {
      this.pending.delete(parsed.id as number);
      answer(parsed);
    }
  }

  // Commands go to the engine; the shell's own operations (event grants) are the window's.
  invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    if (name.startsWith('plugin:')) return Promise.resolve(null);
    return this.call(name, args).then((e) => (e.ok ? e.value : Promise.reject(e.value)));
  }

  // One request; resolves with the exchange whether the engine answered or refused.
  call(name: string, args: Record<string, unknown>, keep = true): Promise<Exchange> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${name}: no answer within ${DEADLINE_MS} ms`)), DEADLINE_MS);
      this.pending.set(id, (line) => {
        clearTimeout(timer);
        const exchange = 'err' in line ? { name, args, ok: false, value: line.err } : { name, args, ok: true, value: line.ok };
        if (keep) this.exchanges.push(exchange);
        resolve(exchange);
      });
      this.child.stdin.write(JSON.stringify({ id, cmd: name, args }) + '\n');
    });
  }

  subscribe(handler: EventHandler) {
    this.subscribers.add(handler);
    return () => void this.subscribers.delete(handler);
  }

  // The first event (already heard or still to come) that `accept` takes.
  nextEvent(event: string, accept: (payload: unknown) => boolean = () => true, since = 0): Promise<unknown> {
    const match = (h: Heard) => h.event === event && accept(h.payload);
    const old = this.heard.slice(since).find(match);
    if (old) return Promise.resolve(old.payload);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no "${event}" within ${DEADLINE_MS} ms`)), DEADLINE_MS);
      this.waiters.push({
        accept: match,
        resolve: (h) => {
          clearTimeout(timer);
          resolve(h.payload);
        }
      });
    });
  }

  // Polls a command until its answer satisfies `done`.
  async until<T>(ask: () => Promise<T>, done: (value: T) => boolean, what: string): Promise<T> {
    const deadline = Date.now() + DEADLINE_MS;
    for (;;) {
      const value = await ask();
      if (done(value)) return value;
      if (Date.now() > deadline) throw new Error(`${what}: not within ${DEADLINE_MS} ms`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  // The close-request flush, then the end of the process: its exit status.
  quit(): Promise<number> {
    this.child.stdin.end('quit\n');
    return this.exited;
  }

  kill() {
    this.child.kill('SIGKILL');
  }
}
