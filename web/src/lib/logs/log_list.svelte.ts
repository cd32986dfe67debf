// The rows of a log panel and its two talks with the engine: loading them (the engine's
// own text when it refuses) and clearing the log once the operator confirmed. The playout
// and the automation panels both draw from one.
//
//   const list = new LogList({ fetch: () => invoke('get_automation_log', { limit: 150 }),
//     clear: () => invoke('clear_automation_log', {}), loadFailed: '…', clearFailed: '…' });
//   await list.load();   // list.entries, list.loading, list.error, list.confirming: rune state
//
// Only the answer of the latest load or clear is shown: one that was overtaken (an
// auto-refresh answering after a new filter, or after a clear) is dropped.
import { errorText } from '$lib/bridge';

export interface LogSource<T> {
  fetch: () => Promise<T[]>;
  clear: () => Promise<unknown>;
  loadFailed: string;
  clearFailed: string;
}

export class LogList<T> {
  entries = $state.raw<T[]>([]);
  loading = $state(false);
  error = $state<string | null>(null);
  confirming = $state(false);
  private latest = 0;

  constructor(private readonly source: LogSource<T>) {}

  async load() {
    const turn = ++this.latest;
    this.loading = true;
    this.error = null;
    try {
      const entries = await this.source.fetch();
      if (turn === this.latest) this.entries = entries;
    } catch (e) {
      console.error(`${this.source.loadFailed}:`, e);
      if (turn === this.latest) {
        this.entries = [];
        this.fail(e, this.source.loadFailed);
      }
    } finally {
      if (turn === this.latest) this.loading = false;
    }
  }

  async clear() {
    const turn = ++this.latest;
    try {
      await this.source.clear();
      if (turn === this.latest) this.entries = [];
    } catch (e) {
      if (turn === this.latest) this.fail(e, this.source.clearFailed);
    } finally {
      this.confirming = false;
      if (turn === this.latest) this.loading = false;
    }
  }

  // A refusal of another of the panel's commands, shown in the same place.
  fail(e: unknown, fallback: string) {
    this.error = errorText(e, fallback);
  }
}
