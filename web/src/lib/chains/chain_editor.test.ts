import { beforeEach, describe, expect, it } from 'vitest';
import { FakeClock } from '$lib/testing/fake_clock';
import { SimPanels } from '$lib/testing/sim_panels';
import { tableInvoke } from '$lib/testing/fake_engine';
import type { Invoke } from '$lib/bridge';
import { ChainEditor, forgetParkedCards, PARKED_CARDS_KEY, readParked, type ChainScope } from './chain_editor.svelte';

function setup(scope: ChainScope = { master: true }, fail: Record<string, string> = {}) {
  const panels = new SimPanels();
  const { invoke, calls } = tableInvoke(panels.answers(), fail);
  const clock = new FakeClock();
  const ed = new ChainEditor({ invoke, clock, scope });
  const key = 'slotId' in scope ? scope.slotId : 'master';
  return { panels, calls, clock, ed, held: () => (panels.chains[key] ?? []).map((p) => p.name) };
}

beforeEach(() => {
  localStorage.clear();
  forgetParkedCards();
});

describe('ChainEditor', () => {
  it('puts an added gate at the top with {2→1} then {1→0}', async () => {
    const t = setup();
    await t.ed.add('compressor');
    await t.ed.add('limiter');
    t.calls.length = 0;
    await t.ed.add('noise_gate');
    expect(t.calls.filter((c) => c[0] === 'dsp_move_processor').map((c) => c[1])).toEqual([
      { from: 2, to: 1 },
      { from: 1, to: 0 }
    ]);
    expect(t.ed.state.cards.map((c) => c.name)).toEqual(['noise_gate', 'compressor', 'limiter']);
  });

  it('speaks the slot commands with the slot key', async () => {
    const t = setup({ slotId: 'mic2' });
    await t.ed.add('highpass');
    await t.ed.add('noise_gate');
    expect(t.calls.map((c) => c[0])).toContain('add_mic_dsp_processor');
    expect(t.calls).toContainEqual(['mic_dsp_move_processor', { slotId: 'mic2', from: 1, to: 0 }]);
    expect(t.held()).toEqual(['noise_gate', 'highpass']);
    await t.ed.loadPreset('music_dj');
    expect(t.calls).toContainEqual(['load_mic_dsp_preset', { slotId: 'mic2', presetName: 'music_dj' }]);
    expect(t.ed.state.cards.map((c) => c.name)).toEqual(['highpass', 'compressor', 'limiter']);
  });

  it('five quick turns send one parameter command with the last value', async () => {
    const t = setup();
    await t.ed.add('highpass');
    t.calls.length = 0;
    for (const v of [100, 110, 120, 130, 140]) {
      t.ed.setParam(0, 'freq', v);
      await t.clock.advance(10, 10);
    }
    expect(t.ed.state.cards[0].params[0]).toEqual(['freq', 140]);
    expect(t.calls).toEqual([]);
    await t.clock.advance(80, 10);
    expect(t.calls).toEqual([['dsp_set_param', { index: 0, key: 'freq', value: 140 }]]);
  });

  it('a card switched off leaves the chain on air and comes back at its place with its settings', async () => {
    const t = setup();
    for (const id of ['highpass', 'compressor', 'limiter']) await t.ed.add(id);
    t.ed.setParam(1, 'ratio', 8);
    await t.clock.advance(100);
    await t.ed.togglePower(1);
    expect(t.held()).toEqual(['highpass', 'limiter']);
    expect(t.ed.state.cards.map((c) => [c.name, c.off])).toEqual([
      ['highpass', false],
      ['compressor', true],
      ['limiter', false]
    ]);
    // A change while parked is kept for later and sends nothing.
    t.calls.length = 0;
    t.ed.setParam(1, 'threshold', -30);
    await t.clock.advance(100);
    expect(t.calls).toEqual([]);
    // Parked cards outlive the editor.
    const again = new ChainEditor({ invoke: tableInvoke(() => t.panels.answers()).invoke, clock: t.clock, scope: { master: true } });
    await again.load();
    expect(again.state.cards.map((c) => [c.name, c.off])).toEqual(t.ed.state.cards.map((c) => [c.name, c.off]));

    await t.ed.togglePower(1);
    expect(t.held()).toEqual(['highpass', 'compressor', 'limiter']);
    expect(new Map(t.panels.chains.master[1].params).get('ratio')).toBe(8);
    expect(new Map(t.panels.chains.master[1].params).get('threshold')).toBe(-30);
    expect(t.ed.state.cards.every((c) => !c.off)).toBe(true);
  });

  it('a card switched off shows as off after a reload of the page, and switches on at its place', async () => {
    const t = setup({ slotId: 'mic3' });
    for (const id of ['noise_gate', 'compressor', 'limiter']) await t.ed.add(id);
    t.ed.setParam(1, 'ratio', 6);
    await t.clock.advance(100);
    await t.ed.togglePower(1);
    expect(t.held()).toEqual(['noise_gate', 'limiter']);
    // A reload: the page's memory is gone, local storage and the back end's chain stay.
    forgetParkedCards();
    const reloaded = new ChainEditor({ invoke: tableInvoke(() => t.panels.answers()).invoke, clock: t.clock, scope: { slotId: 'mic3' } });
    await reloaded.load();
    expect(reloaded.state.cards.map((c) => [c.name, c.off])).toEqual([
      ['noise_gate', false],
      ['compressor', true],
      ['limiter', false]
    ]);
    // Another chain has nothing parked.
    const master = new ChainEditor({ invoke: tableInvoke(() => t.panels.answers()).invoke, clock: t.clock, scope: { master: true } });
    await master.load();
    expect(master.state.cards).toEqual([]);

    await reloaded.togglePower(1);
    expect(t.held()).toEqual(['noise_gate', 'compressor', 'limiter']);
    expect(new Map(t.panels.chains.mic3[1].params).get('ratio')).toBe(6);
    forgetParkedCards();
    expect(readParked(JSON.parse(localStorage.getItem(PARKED_CARDS_KEY) ?? '{}')).size).toBe(0);
  });

  it('a failed first load and an action after it keep the stored parked cards', async () => {
    const t = setup();
    for (const id of ['highpass', 'compressor']) await t.ed.add(id);
    await t.ed.togglePower(0);
    forgetParkedCards();
    let down = true;
    const up = tableInvoke(() => t.panels.answers()).invoke;
    const invoke: Invoke = (n, ...a) => (down ? Promise.reject('Engine not ready') : up(n, ...a));
    const ed = new ChainEditor({ invoke, clock: t.clock, scope: { master: true } });
    await ed.load();
    expect(ed.state.error).toBe('Engine not ready');
    await ed.toggleEnabled();
    await ed.add('limiter');
    down = false;
    await ed.load();
    expect(ed.state.cards.map((c) => [c.name, c.off])).toEqual([
      ['highpass', true],
      ['compressor', false]
    ]);
  });

  it('reads only well-formed parked records', () => {
    const good = { card: { name: 'compressor', params: [['ratio', 4]] }, anchor: 1 };
    const parked = readParked({
      master: [good, { card: { name: 7, params: [] }, anchor: 0 }, { card: { name: 'x', params: [['a', 'b']] }, anchor: 0 }, { card: good.card, anchor: -1 }],
      mic1: 'nonsense',
      mic2: []
    });
    expect([...parked.keys()]).toEqual(['master']);
    expect(parked.get('master')).toEqual([{ card: { name: 'compressor', params: [['ratio', 4]], off: true }, anchor: 1 }]);
    expect(readParked(null).size).toBe(0);
    expect(readParked([good]).size).toBe(0);
  });

  it('removes a card on air by its index in the chain, skipping parked ones', async () => {
    const t = setup();
    for (const id of ['highpass', 'compressor', 'limiter']) await t.ed.add(id);
    await t.ed.togglePower(0);
    await t.ed.remove(2);
    expect(t.calls.at(-3)).toEqual(['dsp_remove_processor', { index: 1 }]);
    expect(t.held()).toEqual(['compressor']);
    expect(t.ed.state.cards.map((c) => [c.name, c.off])).toEqual([
      ['highpass', true],
      ['compressor', false]
    ]);
    await t.ed.remove(0);
    expect(t.ed.state.cards.map((c) => c.name)).toEqual(['compressor']);
  });

  it('the chain switch keeps its effects; failures show the back end text', async () => {
    const t = setup({ master: true }, { add_dsp_processor: 'Unknown DSP processor: reverb' });
    await t.ed.load();
    await t.ed.toggleEnabled();
    expect(t.panels.chainEnabled.master).toBe(false);
    expect(t.ed.state.enabled).toBe(false);
    await t.ed.add('reverb');
    expect(t.ed.state.error).toBe('Unknown DSP processor: reverb');
  });

  it('shows a refused parameter on the error line', async () => {
    const t = setup({ master: true }, { dsp_set_param: 'compressor: ratio 30 out of 1..20' });
    await t.ed.add('compressor');
    t.ed.setParam(0, 'ratio', 30);
    await t.clock.advance(100);
    expect(t.ed.state.error).toBe('compressor: ratio 30 out of 1..20');
  });
});
