// The log panels show the engine's own text when a command is refused (the bridge
// rejects with that text), and their own words only when there is none; a clear the
// operator confirmed empties the rows, and an answer that was overtaken is not shown.
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { resetBridge, setTransport } from '$lib/bridge';
import { FakeEngine } from '$lib/testing/fake_engine';
import { automationRow, playoutRow } from '$lib/testing/records';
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

// Each panel with its two commands and a row of its own.
const panels = [
  { what: 'the playout log', panel: PlayoutLogPanel, get: 'get_playout_log', clear: 'clear_playout_log', row: () => playoutRow({ title: 'Aired Song' }), cleared: null },
  { what: 'the automation log', panel: AutomationLogPanel, get: 'get_automation_log', clear: 'clear_automation_log', row: () => automationRow({ result: 'Aired Song' }), cleared: true }
] as const;

function press(label: string) {
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === label);
  if (!button) throw new Error(`no ${label} button in: ${document.body.textContent}`);
  button.click();
  flushSync();
}

async function settled() {
  await settleMicrotasks();
  flushSync();
  return document.body.textContent ?? '';
}

describe.each(panels)('clearing $what', ({ panel, get, clear, row, cleared }) => {
  it('empties the rows once confirmed', async () => {
    const engine = new FakeEngine({ [get]: () => [row()], [clear]: () => cleared });
    expect(await shown(panel, engine)).toContain('Aired Song');
    press('Clear');
    press('Confirm');
    const text = await settled();
    expect(text).not.toContain('Aired Song');
    expect(engine.calls.map((c) => c.name)).toEqual([get, clear]);
  });

  it("shows the engine's text when the clear is refused, and keeps the rows", async () => {
    const engine = new FakeEngine({ [get]: () => [row()], [clear]: down('Database is not ready or failed to open') });
    await shown(panel, engine);
    press('Clear');
    press('Confirm');
    const text = await settled();
    expect(text).toContain('Database is not ready or failed to open');
    expect(text).toContain('Aired Song');
  });

  it('drops the rows of a load the clear overtook', async () => {
    let answer: (rows: unknown[]) => void = () => {};
    let loads = 0;
    const engine = new FakeEngine({
      [get]: () => (++loads === 1 ? [row()] : new Promise((resolve) => (answer = resolve))),
      [clear]: () => cleared
    });
    await shown(panel, engine);
    press('Refresh');
    press('Clear');
    press('Confirm');
    await settled();
    answer([row()]);
    expect(await settled()).not.toContain('Aired Song');
  });
});
