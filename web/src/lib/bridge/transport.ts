// The one seam between the page and the back end. The window's shell serves the
// command channel at ipc://localhost/<name> and pushes events through the hook
// it injects into every page; tests put a fake engine here with setTransport().

export type EventHandler = (event: string, payload: unknown) => void;

export interface Transport {
  // Commands and shell operations ("plugin:window|maximize") alike; rejects with the error text.
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  // Every event the back end sends; returns the unsubscribe function.
  subscribe(handler: EventHandler): () => void;
}

interface InjectedHook {
  subscribe(handler: EventHandler): () => void;
}

declare global {
  interface Window {
    __VELKO_IPC__?: InjectedHook;
  }
}

export const COMMAND_CHANNEL = 'ipc://localhost/';

// text/plain keeps the request "simple", so no preflight goes to the channel.
export function ipcTransport(fetcher: typeof fetch = (...a) => fetch(...a)): Transport {
  return {
    async invoke(name, args) {
      let response: Response;
      try {
        response = await fetcher(COMMAND_CHANNEL + encodeURIComponent(name), {
          method: 'POST',
          headers: { 'Content-Type': 'text/plain' },
          body: JSON.stringify(args)
        });
      } catch (e) {
        throw `Command channel unavailable: ${e instanceof Error ? e.message : String(e)}`;
      }
      const text = await response.text();
      if (!response.ok) throw text;
      return text.length === 0 ? null : JSON.parse(text);
    },
    subscribe(handler) {
      const hook = typeof window === 'undefined' ? undefined : window.__VELKO_IPC__;
      return hook ? hook.subscribe(handler) : () => {};
    }
  };
}
