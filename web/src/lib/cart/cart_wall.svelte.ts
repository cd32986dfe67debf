// The cart wall's state and its talk with the soundboard: banks, the chosen bank's
// pads, which pads show as playing (the wall's own estimate: set by a trigger,
// cleared by stop or by a timer of the pad's length plus its fade-out), loop and
// fade changes, and saving or clearing pads. The panel only draws what this holds.
//
//   const wall = new CartWall({ invoke, clock: browserClock });
//   await wall.load();               // wall.state: rune state, reactive where it is read
//   await wall.fire(pad);               // a playing pad is stopped instead
//
// Thread contract: the page's one thread; every command is awaited in order per action.
import { untrack } from 'svelte';
import { errorText, type Invoke } from '$lib/bridge';
import type { CartPadRecord, SoundboardBank, SoundPadInfo } from '$lib/bridge/records';
import type { Clock } from '$lib/studio/frame_driver';
import { writeFailed } from '$lib/storage/notices.svelte';
import { autoStopMs, MAX_BANKS, padRecord, type PadDraft } from './cart_logic';

export interface CartWallState {
  banks: SoundboardBank[];
  bankId: string;
  pads: SoundPadInfo[];
  playing: ReadonlySet<string>;
  loading: boolean;
  error: string | null;
}

export class CartWall {
  // Reactive wherever it is read (rune state), replaced whole on every change.
  state: CartWallState = $state.raw({ banks: [], bankId: 'default', pads: [], playing: new Set(), loading: false, error: null });
  private readonly timers = new Map<string, number>();

  constructor(private readonly deps: { invoke: Invoke; clock: Pick<Clock, 'setTimer' | 'clearTimer'>; failed?: (what: string, e: unknown) => void }) {}

  private set(patch: Partial<CartWallState>) {
    // An action's own read of the state starts nothing in an effect that calls it.
    this.state = { ...untrack(() => this.state), ...patch };
  }

  // A refused step reaches the operator's notices; the wall keeps showing what is stored.
  private failed(what: string, e: unknown) {
    (this.deps.failed ?? writeFailed)(what, e);
  }

  async load() {
    this.set({ loading: true, error: null });
    try {
      const banks = await this.deps.invoke('get_soundboard_banks');
      let bankId = this.state.bankId;
      if (banks.length > 0 && !banks.some((b) => b.id === bankId)) bankId = banks[0].id;
      this.set({ banks, bankId });
      await this.loadPads(bankId);
    } catch (e) {
      this.set({ error: errorText(e) });
    } finally {
      this.set({ loading: false });
    }
  }

  private async loadPads(bankId: string) {
    const pads = (await this.deps.invoke('get_soundboard_bank_pads', { bankId })).filter((p) => p.title);
    if (bankId === this.state.bankId) this.set({ pads });
  }

  async chooseBank(bankId: string) {
    if (bankId === this.state.bankId) return;
    this.set({ bankId, pads: [], loading: true, error: null });
    try {
      await this.loadPads(bankId);
    } catch (e) {
      this.set({ error: errorText(e) });
    } finally {
      this.set({ loading: false });
    }
  }

  async reloadPads() {
    try {
      await this.loadPads(this.state.bankId);
    } catch (e) {
      this.failed('Loading the cart pads', e);
    }
  }

  async addBank() {
    if (this.state.banks.length >= MAX_BANKS) return;
    try {
      const id = await this.deps.invoke('create_cart_bank', { name: `Bank ${this.state.banks.length + 1}` });
      const banks = await this.deps.invoke('get_soundboard_banks');
      this.set({ banks });
      const chosen = id && banks.some((b) => b.id === id) ? id : banks[banks.length - 1]?.id;
      if (chosen) await this.chooseBank(chosen);
    } catch (e) {
      this.failed('Adding a cart bank', e);
    }
  }

  async removeBank(bankId: string) {
    if (this.state.banks.length <= 1) return;
    try {
      await this.deps.invoke('delete_cart_bank', { bankId });
    } catch (e) {
      this.failed('Removing the cart bank', e);
    }
    try {
      const banks = await this.deps.invoke('get_soundboard_banks');
      this.set({ banks });
      const keep = banks.some((b) => b.id === this.state.bankId);
      if (!keep && banks.length > 0) await this.chooseBank(banks[0].id);
    } catch (e) {
      this.failed('Loading the cart banks', e);
    }
  }

  private markPlaying(id: string, on: boolean) {
    const playing = new Set(this.state.playing);
    if (on) playing.add(id);
    else playing.delete(id);
    this.set({ playing });
  }

  private cancelTimer(id: string) {
    const t = this.timers.get(id);
    if (t !== undefined) this.deps.clock.clearTimer(t);
    this.timers.delete(id);
  }

  private startTimer(pad: SoundPadInfo) {
    this.cancelTimer(pad.id);
    const ms = autoStopMs(pad);
    if (ms === null) return;
    this.timers.set(
      pad.id,
      this.deps.clock.setTimer(() => {
        this.timers.delete(pad.id);
        this.markPlaying(pad.id, false);
      }, ms)
    );
  }

  async fire(pad: SoundPadInfo) {
    if (this.state.playing.has(pad.id)) return this.stop(pad);
    try {
      await this.deps.invoke('trigger_pad', { padId: pad.id });
      this.markPlaying(pad.id, true);
      this.startTimer(this.current(pad));
    } catch (e) {
      this.failed('Firing the pad', e);
    }
  }

  async stop(pad: SoundPadInfo) {
    this.cancelTimer(pad.id);
    try {
      await this.deps.invoke('stop_pad', { padId: pad.id });
      this.markPlaying(pad.id, false);
    } catch {
      // The mark stays: the pad may still be heard.
    }
  }

  private current(pad: SoundPadInfo): SoundPadInfo {
    return this.state.pads.find((p) => p.id === pad.id) ?? pad;
  }

  private patchPad(id: string, patch: Partial<SoundPadInfo>) {
    this.set({ pads: this.state.pads.map((p) => (p.id === id ? { ...p, ...patch } : p)) });
  }

  async toggleLoop(pad: SoundPadInfo) {
    const looping = !this.current(pad).isLooping;
    try {
      await this.deps.invoke('set_pad_loop', { padId: pad.id, looping });
      this.patchPad(pad.id, { isLooping: looping });
      if (looping) this.cancelTimer(pad.id);
      else if (this.state.playing.has(pad.id)) this.startTimer(this.current(pad));
    } catch (e) {
      this.failed('Changing the pad loop', e);
    }
  }

  async applyFades(pad: SoundPadInfo, fadeInMs: number, fadeOutMs: number) {
    try {
      await this.deps.invoke('set_pad_fadein', { padId: pad.id, ms: fadeInMs });
      await this.deps.invoke('set_pad_fadeout', { padId: pad.id, ms: fadeOutMs });
      this.patchPad(pad.id, { fadeInMs, fadeOutMs });
    } catch (e) {
      this.failed('Setting the pad fades', e);
    }
  }

  async clear(pad: SoundPadInfo) {
    this.cancelTimer(pad.id);
    this.set({ pads: this.state.pads.filter((p) => p.id !== pad.id) });
    try {
      await this.deps.invoke('delete_cart_pad', { padId: pad.id });
    } catch (e) {
      this.failed('Clearing the pad', e);
    }
    await this.reloadPads();
  }

  // Saves the editor's pad (new when `pad` is null) and reloads the bank's pads.
  async save(draft: PadDraft, pad: SoundPadInfo | null, clipSecs: number | null | undefined, newId: () => string): Promise<CartPadRecord> {
    const record = padRecord({ draft, pad, bankId: this.state.bankId, pads: this.state.pads, clipSecs, newId });
    try {
      await this.deps.invoke(pad ? 'update_cart_pad' : 'create_cart_pad', { pad: record });
    } catch (e) {
      this.failed('Saving the pad', e);
    }
    await this.reloadPads();
    return record;
  }

  dispose() {
    for (const t of this.timers.values()) this.deps.clock.clearTimer(t);
    this.timers.clear();
  }
}
