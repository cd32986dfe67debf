import { invokeOf } from '$lib/testing/fake_engine';
import { describe, expect, it } from 'vitest';
import { dropMove } from './queue_drag';
import { TransitionEngine, type TransitionSettings } from './transition_engine.svelte';
import { FakeClock } from '$lib/testing/fake_clock';
import { SimBackend } from '$lib/testing/sim_backend';

const queue = ['a', 'b', 'c', 'd', 'e'].map((id) => ({ id }));

describe('queue drag reorder', () => {
  it.each([
    ['b', 'd', { from: 1, to: 3 }],
    ['e', 'a', { from: 4, to: 0 }],
    ['c', 'c', null],
    [null, 'c', null],
    ['gone', 'c', null],
    ['c', 'gone', null]
  ] as const)('dragging %s onto %s moves %j', (dragged, target, move) => {
    expect(dropMove(queue, dragged, target)).toEqual(move);
  });

  it('a drop within a filtered list moves the item to its place in the whole queue', async () => {
    const sim = new SimBackend();
    const engine = new TransitionEngine({
      invoke: invokeOf(sim),
      clock: new FakeClock(),
      settings: () => ({}) as TransitionSettings,
      confirm: () => true,
      log: { error() {}, warn() {} }
    });
    const items = ['Alpha', 'beta', 'Gamma', 'alpine', 'Delta'].map((title, i) => ({ id: `q${i}`, title, url: `/m/${i}.wav`, duration: 10 }));
    await engine.addTracks(items);
    // The search "al" shows Alpha and alpine; alpine is dropped onto Alpha.
    const shown = engine.state.queue.filter((q) => q.title!.toLowerCase().includes('al'));
    const move = dropMove(engine.state.queue, shown[1].id, shown[0].id)!;
    await engine.reorder(move.from, move.to);
    expect(engine.state.queue.map((q) => q.title)).toEqual(['alpine', 'Alpha', 'beta', 'Gamma', 'Delta']);
    expect(sim.callsOf('queue_reorder')).toEqual([{ from: 3, to: 0 }]);
  });
});
