// The log panels show the engine's own text when a command is refused (the bridge
// rejects with that text), and their own words only when there is none.
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { resetBridge, setTransport } from '$lib/bridge';
import { FakeEngine } from '$lib/testing/fake_engine';
import { settleMicrotasks } from '$lib/testing/fake_clock';
import AutomationLogPanel from './AutomationLogPanel.svelte';
import PlayoutLogPanel from './PlayoutLogPanel.svelte';

let component: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (component) unmount(component);
  component = null;
  document.body.innerHTML = '';
  resetBridge();
});

async function shown(panel: typeof PlayoutLogPanel | typeof AutomationLogPanel, engine: FakeEngine) {
  setTransport(engine);
  component = mount(panel, { target: document.body, props: {} });
  await settleMicrotasks();
  flushSync();
  return document.body.textContent ?? '';
}

const down = (text: unknown) => () => Promise.reject(text);

describe('a refused log command', () => {
  it.each([
    ['the playout log', PlayoutLogPanel, new FakeEngine({ get_playout_log: down('Database is not ready or failed to open') }), 'Database is not ready or failed to open'],
    ['the automation log', AutomationLogPanel, new FakeEngine({ get_automation_log: down('Database is not ready or failed to open') }), 'Database is not ready or failed to open'],
    ['the playout log, without a text', PlayoutLogPanel, new FakeEngine({ get_playout_log: down('') }), 'Failed to load playout compliance logs'],
    ['the automation log, without a text', AutomationLogPanel, new FakeEngine({ get_automation_log: down(null) }), 'Failed to load automation execution logs']
  ])('in %s', async (_what, panel, engine, text) => {
    expect(await shown(panel, engine)).toContain(text);
  });
});
