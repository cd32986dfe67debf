import { describe, expect, it } from 'vitest';
import { FakeClock, settleMicrotasks } from '$lib/testing/fake_clock';
import { CartWall } from './cart_wall.svelte';
import type { SoundboardBank, SoundPadInfo } from '$lib/bridge/records';
import { tableInvoke } from '$lib/testing/fake_engine';
import { pad as newPad } from '$lib/testing/records';

const pad = (id: string, extra: Partial<SoundPadInfo> = {}): SoundPadInfo => newPad({ id, title: `Pad ${id}`, duration: 10, colorHex: '', fadeOutMs: 500, ...extra });

function setup(opts: { banks?: SoundboardBank[]; pads?: Record<string, SoundPadInfo[]>; fail?: Set<string> } = {}) {
  let banks = opts.banks ?? [{ id: 'default', name: 'Default', padCount: 2 }];
  const padsOf = opts.pads ?? { default: [pad('a'), pad('b', { isLooping: true })] };
  const done = () => null;
  const { invoke, calls } = tableInvoke(
    {
      get_soundboard_banks: () => banks,
      get_soundboard_bank_pads: ({ bankId }) => padsOf[bankId] ?? [],
      create_cart_bank: ({ name }) => {
        banks = [...banks, { id: 'new', name, padCount: 0 }];
        return 'new';
      },
      delete_cart_bank: ({ bankId }) => {
        banks = banks.filter((b) => b.id !== bankId);
        return true;
      },
      trigger_pad: done,
      stop_pad: done,
      set_pad_loop: done,
      set_pad_fadein: done,
      set_pad_fadeout: done,
      delete_cart_pad: () => true,
      create_cart_pad: ({ pad: p }) => pad(p.id),
      update_cart_pad: ({ pad: p }) => pad(p.id)
    },
    Object.fromEntries([...(opts.fail ?? [])].map((name) => [name, `${name} refused`]))
  );
  const clock = new FakeClock();
  const logs: string[] = [];
  const wall = new CartWall({ invoke, clock, failed: (m) => logs.push(m) });
  return { wall, calls, clock, logs, names: () => calls.map((c) => c[0]) };
}

describe('CartWall', () => {
  it('chooses the first bank when "default" is not among them, and drops untitled pads', async () => {
    const t = setup({ banks: [{ id: 'x', name: 'Bank 1', padCount: 2 }], pads: { x: [pad('a'), pad('u', { title: '' })] } });
    await t.wall.load();
    expect(t.wall.state.bankId).toBe('x');
    expect(t.wall.state.pads.map((p) => p.id)).toEqual(['a']);
    expect(t.calls).toContainEqual(['get_soundboard_bank_pads', { bankId: 'x' }]);
  });

  it('shows a load failure as its text', async () => {
    const t = setup({ fail: new Set(['get_soundboard_banks']) });
    await t.wall.load();
    expect(t.wall.state.error).toBe('get_soundboard_banks refused');
    expect(t.wall.state.loading).toBe(false);
  });

  it('a 10 s pad with a 500 ms fade-out shows as playing for 10.5 s', async () => {
    const t = setup();
    await t.wall.load();
    await t.wall.fire(t.wall.state.pads[0]);
    expect(t.calls.at(-1)).toEqual(['trigger_pad', { padId: 'a' }]);
    await t.clock.advance(10_400, 100);
    expect(t.wall.state.playing.has('a')).toBe(true);
    await t.clock.advance(200, 100);
    expect(t.wall.state.playing.has('a')).toBe(false);
  });

  it('firing a looping pad twice stops it the second time', async () => {
    const t = setup();
    await t.wall.load();
    const looping = t.wall.state.pads[1];
    await t.wall.fire(looping);
    await t.clock.advance(60_000, 1000);
    expect(t.wall.state.playing.has('b')).toBe(true);
    await t.wall.fire(looping);
    expect(t.names().slice(-2)).toEqual(['trigger_pad', 'stop_pad']);
    expect(t.wall.state.playing.has('b')).toBe(false);
  });

  it('a failed trigger shows nothing as playing', async () => {
    const t = setup({ fail: new Set(['trigger_pad']) });
    await t.wall.load();
    await t.wall.fire(t.wall.state.pads[0]);
    expect(t.wall.state.playing.size).toBe(0);
    expect(t.logs).toEqual(['Firing the pad']);
  });

  it('turning looping on keeps a pad playing; off again starts its timer', async () => {
    const t = setup();
    await t.wall.load();
    const a = t.wall.state.pads[0];
    await t.wall.fire(a);
    await t.wall.toggleLoop(a);
    expect(t.calls.at(-1)).toEqual(['set_pad_loop', { padId: 'a', looping: true }]);
    await t.clock.advance(20_000, 1000);
    expect(t.wall.state.playing.has('a')).toBe(true);
    await t.wall.toggleLoop(a);
    expect(t.calls.at(-1)).toEqual(['set_pad_loop', { padId: 'a', looping: false }]);
    await t.clock.advance(10_600, 100);
    expect(t.wall.state.playing.has('a')).toBe(false);
  });

  it('applies fades in order and clears a pad at once, then reloads', async () => {
    const t = setup();
    await t.wall.load();
    await t.wall.applyFades(t.wall.state.pads[0], 100, 250);
    expect(t.calls.slice(-2)).toEqual([
      ['set_pad_fadein', { padId: 'a', ms: 100 }],
      ['set_pad_fadeout', { padId: 'a', ms: 250 }]
    ]);
    expect(t.wall.state.pads[0]).toMatchObject({ fadeInMs: 100, fadeOutMs: 250 });
    const clearing = t.wall.clear(t.wall.state.pads[0]);
    expect(t.wall.state.pads.map((p) => p.id)).toEqual(['b']);
    await clearing;
    expect(t.names().slice(-2)).toEqual(['delete_cart_pad', 'get_soundboard_bank_pads']);
  });

  it('adds a bank named for the count and chooses it; removes one and falls back to the first', async () => {
    const t = setup();
    await t.wall.load();
    await t.wall.addBank();
    expect(t.calls).toContainEqual(['create_cart_bank', { name: 'Bank 2' }]);
    expect(t.wall.state.bankId).toBe('new');
    await t.wall.removeBank('new');
    expect(t.wall.state.bankId).toBe('default');
    await t.wall.removeBank('default');
    expect(t.names()).not.toContain('delete_cart_bank_default');
    expect(t.calls.filter((c) => c[0] === 'delete_cart_bank')).toEqual([['delete_cart_bank', { bankId: 'new' }]]);
  });

  it('saves an edited pad with update_cart_pad keeping its file', async () => {
    const t = setup({ pads: { default: [pad('a', { filePath: '/m/a.wav' })] } });
    await t.wall.load();
    await t.wall.save({ title: 'Renamed', path: '/m/a.wav', color: '#ef4444', shortcut: '1' }, t.wall.state.pads[0], null, () => 'x');
    const [name, args] = t.calls.find((c) => c[0] === 'update_cart_pad')!;
    expect(name).toBe('update_cart_pad');
    expect(args.pad).toMatchObject({ id: 'a', filePath: '/m/a.wav', title: 'Renamed', durationSecs: 10 });
    await settleMicrotasks();
    expect(t.names().at(-1)).toBe('get_soundboard_bank_pads');
  });
});
