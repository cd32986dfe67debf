// One processing chain as an editor holds it (the master chain, or an input slot's
// voice chain): its cards, the chain's on/off flag, loading and error text, and the
// commands that change it. A card's power button really takes the effect off air:
// the effect leaves the back end's chain and the editor parks it (name, parameters,
// place) until it is switched on again, when it is added back, moved to its place
// and given its parameters. Parked cards outlive the dialog and a reload of the page:
// they are kept per chain in local storage, since the back end keeps (and stores)
// the chain without them and would otherwise show them as never added.
//
//   const ed = new ChainEditor({ invoke, clock, scope: { slotId: 'mic1' } });
//   await ed.load();                 // ed.state: rune state, reactive where it is read
//   ed.setParam(0, 'freq', 120);        // sent 80 ms later, newer changes replace it
//   await ed.togglePower(1);            // off: removed from the chain; on: put back
//
// Thread contract: the page's one thread; the commands of one action are awaited in order.
import { untrack } from 'svelte';
import { errorText, type AnswerOf, type ArgsParam, type Invoke } from '$lib/bridge';
import type { Clock } from '$lib/studio/frame_driver';
import { Debouncer, sortMoves } from './chain_logic';
import { readLocal, writeLocal } from '$lib/stores/local_storage';

// The master chain's commands and their twins for an input slot's chain (which carry the slot key too).
const SLOT_TWIN = {
  get_dsp_snapshot: 'get_mic_dsp_snapshot',
  get_dsp_enabled: 'get_mic_dsp_enabled',
  set_dsp_enabled: 'set_mic_dsp_enabled',
  add_dsp_processor: 'add_mic_dsp_processor',
  dsp_remove_processor: 'mic_dsp_remove_processor',
  dsp_move_processor: 'mic_dsp_move_processor',
  dsp_set_param: 'mic_dsp_set_param'
} as const;
type ChainCommand = keyof typeof SLOT_TWIN;

export interface ChainCard {
  name: string;
  params: [string, number][];
  // Powered off: not in the back end's chain, parked here.
  off: boolean;
}

export interface ChainView {
  cards: ChainCard[];
  enabled: boolean;
  loading: boolean;
  error: string | null;
}

// A slot's commands carry its key; the master chain's do not.
export type ChainScope = { slotId: string } | { master: true };

interface Parked {
  card: ChainCard;
  // How many cards on air stand before it.
  anchor: number;
}

export const PARKED_CARDS_KEY = 'velko-parked-dsp-cards';

const isParam = (p: unknown): p is [string, number] => Array.isArray(p) && p.length === 2 && typeof p[0] === 'string' && typeof p[1] === 'number';

// The stored record, chain key -> parked cards; entries that do not read are dropped.
export function readParked(raw: unknown): Map<string, Parked[]> {
  const out = new Map<string, Parked[]>();
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return out;
  for (const [key, list] of Object.entries(raw as Record<string, unknown>)) {
    if (!Array.isArray(list)) continue;
    const parked: Parked[] = [];
    for (const p of list as { card?: { name?: unknown; params?: unknown }; anchor?: unknown }[]) {
      const name = p?.card?.name;
      const params = p?.card?.params;
      const anchor = p?.anchor;
      if (typeof name !== 'string' || !Array.isArray(params) || !params.every(isParam)) continue;
      if (typeof anchor !== 'number' || !Number.isInteger(anchor) || anchor < 0) continue;
      parked.push({ card: { name, params: params.map(([k, v]) => [k, v] as [string, number]), off: true }, anchor });
    }
    if (parked.length) out.set(key, parked);
  }
  return out;
}

let parkedByChain: Map<string, Parked[]> | null = null;
const parkedCards = () => (parkedByChain ??= readParked(readLocal<unknown>(PARKED_CARDS_KEY, {})));
function storeParked(key: string, parked: Parked[]) {
  const all = parkedCards();
  if (parked.length) all.set(key, parked);
  else all.delete(key);
  writeLocal(PARKED_CARDS_KEY, Object.fromEntries(all));
}
// Tests only: the record is read again from local storage at the next use.
export const forgetParkedCards = () => (parkedByChain = null);

export class ChainEditor {
  // Reactive wherever it is read (rune state), replaced whole on every change.
  state: ChainView = $state.raw({ cards: [], enabled: true, loading: false, error: null });
  private readonly debounce: Debouncer;
  private readonly key: string;
  // Set once a load merged the parked cards in: before that the cards say nothing
  // about what is parked, and remembering them would lose the stored record.
  private merged = false;

  constructor(private readonly deps: { invoke: Invoke; clock: Pick<Clock, 'setTimer' | 'clearTimer'>; scope: ChainScope }) {
    this.debounce = new Debouncer(deps.clock);
    this.key = 'slotId' in deps.scope ? deps.scope.slotId : 'master';
  }

  private set(patch: Partial<ChainView>) {
    // An action's own read of the state starts nothing in an effect that calls it.
    this.state = { ...untrack(() => this.state), ...patch };
  }

  private get isSlot() {
    return 'slotId' in this.deps.scope;
  }

  // The command of this chain: "dsp_set_param" becomes "mic_dsp_set_param" for a slot.
  private call<N extends ChainCommand>(base: N, ...args: ArgsParam<N>): Promise<AnswerOf<N>> {
    if (!this.isSlot) return this.deps.invoke(base, ...args);
    const twin: Invoke = this.deps.invoke;
    return twin(SLOT_TWIN[base], { slotId: this.key, ...args[0] } as never) as Promise<never>;
  }

  get onAirCount() {
    return this.state.cards.filter((c) => !c.off).length;
  }

  // The index in the back end's chain of the card at `cardIndex`.
  private liveIndex(cardIndex: number) {
    return this.state.cards.slice(0, cardIndex).filter((c) => !c.off).length;
  }

  private remember() {
    if (!this.merged) return;
    const parked: Parked[] = [];
    this.state.cards.forEach((card, i) => card.off && parked.push({ card, anchor: this.liveIndex(i) }));
    storeParked(this.key, parked);
  }

  private merge(live: ChainCard[]): ChainCard[] {
    const out = [...live];
    const parked = parkedCards().get(this.key) ?? [];
    // From the last anchor back, so earlier inserts do not shift later ones.
    for (const p of [...parked].sort((a, b) => b.anchor - a.anchor)) out.splice(Math.min(p.anchor, live.length), 0, p.card);
    return out;
  }

  async load() {
    this.set({ loading: true });
    try {
      const enabled = (await this.call('get_dsp_enabled')) === true;
      const snapshot = await this.call('get_dsp_snapshot');
      const live = snapshot.map(([name, params]) => ({ name, params: params.map(([k, v]) => [k, Number(v)] as [string, number]), off: false }));
      this.set({ enabled, cards: this.merge(live), error: null });
      this.merged = true;
    } catch (e) {
      this.set({ error: errorText(e) });
    } finally {
      this.set({ loading: false });
    }
  }

  // Runs an action, then reloads; a failure's text stays on the error line.
  private async run(work: () => Promise<void>) {
    let failure: string | null = null;
    try {
      await work();
    } catch (e) {
      failure = errorText(e);
    }
    this.remember();
    await this.load();
    if (failure) this.set({ error: failure });
  }

  async toggleEnabled() {
    const enabled = !this.state.enabled;
    this.set({ enabled });
    try {
      await this.call('set_dsp_enabled', { enabled });
    } catch (e) {
      this.set({ error: errorText(e) });
    }
  }

  async add(id: string) {
    this.remember();
    await this.run(async () => {
      await this.call('add_dsp_processor', { id });
      await this.load();
      const live = this.state.cards.filter((c) => !c.off).map((c) => c.name);
      for (const move of sortMoves(live)) await this.call('dsp_move_processor', move);
    });
  }

  async remove(cardIndex: number) {
    const card = this.state.cards[cardIndex];
    if (!card) return;
    this.debounce.flushAll();
    if (card.off) {
      this.set({ cards: this.state.cards.filter((_, i) => i !== cardIndex) });
      this.remember();
      return;
    }
    const index = this.liveIndex(cardIndex);
    await this.run(async () => {
      this.set({ cards: this.state.cards.filter((_, i) => i !== cardIndex) });
      await this.call('dsp_remove_processor', { index });
    });
  }

  async togglePower(cardIndex: number) {
    const card = this.state.cards[cardIndex];
    if (!card) return;
    this.debounce.flushAll();
    const index = this.liveIndex(cardIndex);
    if (!card.off) {
      await this.run(async () => {
        await this.call('dsp_remove_processor', { index });
        this.set({ cards: this.state.cards.map((c, i) => (i === cardIndex ? { ...c, off: true } : c)) });
      });
      return;
    }
    await this.run(async () => {
      const end = this.onAirCount;
      await this.call('add_dsp_processor', { id: card.name });
      this.set({ cards: this.state.cards.map((c, i) => (i === cardIndex ? { ...c, off: false } : c)) });
      for (let k = end; k > index; k--) await this.call('dsp_move_processor', { from: k, to: k - 1 });
      for (const [key, value] of card.params) await this.call('dsp_set_param', { index, key, value });
    });
  }

  // Shown at once; sent 80 ms later per (card, parameter). A parked card only keeps it.
  setParam(cardIndex: number, key: string, value: number) {
    const cards = this.state.cards.map((c, i) => (i === cardIndex ? { ...c, params: c.params.map(([k, v]) => [k, k === key ? value : v] as [string, number]) } : c));
    this.set({ cards });
    if (cards[cardIndex]?.off) {
      this.remember();
      return;
    }
    this.debounce.schedule(`${cardIndex}|${key}`, () => {
      const card = this.state.cards[cardIndex];
      if (!card || card.off) return;
      this.call('dsp_set_param', { index: this.liveIndex(cardIndex), key, value }).catch((e) => this.set({ error: errorText(e) }));
    });
  }

  async loadPreset(presetName: string) {
    this.debounce.cancelAll();
    this.set({ cards: this.state.cards.filter((c) => !c.off) });
    await this.run(() => this.deps.invoke('load_mic_dsp_preset', { slotId: this.key, presetName }).then(() => undefined));
  }

  // Sends what is still waiting, so closing the dialog right after a turn keeps it.
  dispose() {
    this.debounce.flushAll();
  }
}
