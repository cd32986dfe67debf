// The simulated back end's side-panel commands: the soundboard's banks and pads,
// the input slots with their chains, the master chain, station programs and the
// program recorder. Plugged into SimBackend as extra answers; the state is public
// so tests look at what the "back end" holds.
//
//   const panels = new SimPanels();
//   const sim = new SimBackend({ answers: { ...panels.answers() } });
//   panels.chains.master.map((p) => p.name);   // what the master chain holds now
import type { Answers, EventName, PayloadOf } from '$lib/bridge';
import type { LibraryTrack, MicSlotConfig, MicSlotSent, ScheduleBlock, SoundPadInfo, StationProgram } from '$lib/bridge/records';
import { device, libraryTrack, micSlot, micState, pad as newPad, program } from './records';

export type SimProcessor = { name: string; params: [string, number][] };

const EQ_DEFAULTS: [string, number][] = [100, 400, 1000, 4000, 10000].flatMap((f, i) => [
  [`band${i}_freq`, f],
  [`band${i}_gain`, 0],
  [`band${i}_q`, i === 0 || i === 4 ? 0.707 : 1]
]) as [string, number][];

const DEFAULTS: Record<string, [string, number][]> = {
  noise_gate: [
    ['threshold', -50],
    ['attack_ms', 5],
    ['hold_ms', 100],
    ['release_ms', 200]
  ],
  highpass: [
    ['freq', 80],
    ['q', 0.707]
  ],
  lowpass: [
    ['freq', 12000],
    ['q', 0.707]
  ],
  equalizer: EQ_DEFAULTS,
  graphic_eq: EQ_DEFAULTS,
  compressor: [
    ['threshold', -18],
    ['ratio', 4],
    ['attack_ms', 10],
    ['release_ms', 100],
    ['makeup_gain', 0],
    ['knee', 6]
  ],
  limiter: [
    ['ceiling', -1],
    ['release_ms', 50]
  ],
  stereo_enhancer: [['width', 1]]
};

const PRESETS: Record<string, string[]> = {
  music_dj: ['highpass', 'compressor', 'limiter'],
  broadcast_voice: ['noise_gate', 'highpass', 'compressor', 'equalizer'],
  podcast: ['noise_gate', 'highpass', 'compressor', 'equalizer']
};

const fresh = (name: string): SimProcessor => ({ name, params: DEFAULTS[name].map(([k, v]) => [k, v] as [string, number]) });

export type SimPad = SoundPadInfo;

export class SimPanels {
  banks: { id: string; name: string }[] = [{ id: 'default', name: 'Default' }];
  pads: SimPad[] = [];
  playingPads = new Set<string>();
  // The back end starts every run at 0.9 and clamps to 0..2.
  soundboardVolume = 0.9;
  library: LibraryTrack[] = [];
  micSlots: MicSlotConfig[] = [];
  openMics = new Map<string, string | null>();
  inputDevices: { id: string; name: string; is_virtual?: boolean }[] = [];
  chains: Record<string, SimProcessor[]> = { master: [] };
  chainEnabled: Record<string, boolean> = { master: true };
  programs: StationProgram[] = [];
  scheduleBlocks: ScheduleBlock[] = [];
  recording: Parameters<Answers['start_program_recording']>[0] | null = null;
  // Where events go (the fake engine's entry connects it), as the engine's "mic-state-changed".
  emit: <E extends EventName>(event: E, payload: PayloadOf<E>) => void = () => {};
  private nextBank = 1;

  constructor(
    seed: {
      pads?: Partial<SimPad>[];
      library?: Partial<LibraryTrack>[];
      micSlots?: MicSlotSent[];
      inputDevices?: { id: string; name: string }[];
      programs?: Partial<StationProgram>[];
      chains?: Record<string, SimProcessor[]>;
    } = {}
  ) {
    this.pads = (seed.pads ?? []).map((p, i) => this.padOf({ id: `pad${i + 1}`, title: `Pad ${i + 1}`, ...p }));
    this.library = (seed.library ?? []).map((t, i) => libraryTrack({ id: i + 1, ...t }));
    this.micSlots = (seed.micSlots ?? []).map((m) => micSlot(m));
    this.inputDevices = seed.inputDevices ?? [];
    this.programs = (seed.programs ?? []).map((p) => program(p));
    // What the back end still holds, for a page loaded again while it runs.
    if (seed.chains) this.chains = { master: [], ...structuredClone(seed.chains) };
  }

  private padOf(p: Partial<SimPad>): SimPad {
    return newPad({ id: '', title: '', duration: 2, colorHex: '', ...p });
  }

  private chain(args: { slotId?: string }) {
    const key = args.slotId === undefined ? 'master' : args.slotId;
    if (key !== 'master' && !/^mic[1-8]$/.test(key)) throw `Unknown input slot: ${key} (expected mic1 to mic8)`;
    this.chains[key] ??= [];
    this.chainEnabled[key] ??= true;
    return key;
  }

  // One chain's commands; the master's take no slot key, an input slot's do.
  private chainAnswers(): Partial<Answers> {
    const enabled = (a: { slotId?: string }) => this.chainEnabled[this.chain(a)];
    const setEnabled = (a: { slotId?: string; enabled: boolean }) => {
      this.chainEnabled[this.chain(a)] = a.enabled;
      return null;
    };
    const snapshot = (a: { slotId?: string }) => this.chains[this.chain(a)].map((p): [string, [string, number][]] => [p.name, p.params.map(([k, v]): [string, number] => [k, v])]);
    const add = (a: { slotId?: string; id: string }) => {
      if (!DEFAULTS[a.id]) throw `Unknown DSP processor: ${a.id}`;
      this.chains[this.chain(a)].push(fresh(a.id));
      return null;
    };
    const move = (a: { slotId?: string; from: number; to: number }) => {
      const list = this.chains[this.chain(a)];
      if (a.from < list.length && a.to < list.length) list.splice(a.to, 0, ...list.splice(a.from, 1));
      return null;
    };
    const remove = (a: { slotId?: string; index: number }) => {
      const list = this.chains[this.chain(a)];
      if (a.index < list.length) list.splice(a.index, 1);
      return null;
    };
    const setParam = (a: { slotId?: string; index: number; key: string; value: number }) => {
      const p = this.chains[this.chain(a)][a.index];
      if (!p) throw `DSPChain: no processor at index ${a.index}`;
      const entry = p.params.find(([k]) => k === a.key);
      if (!entry) throw `${p.name}: unknown parameter ${a.key}`;
      entry[1] = a.value;
      return null;
    };
    return {
      get_dsp_enabled: enabled,
      get_mic_dsp_enabled: enabled,
      set_dsp_enabled: setEnabled,
      set_mic_dsp_enabled: setEnabled,
      get_dsp_snapshot: snapshot,
      get_mic_dsp_snapshot: snapshot,
      add_dsp_processor: add,
      add_mic_dsp_processor: add,
      dsp_move_processor: move,
      mic_dsp_move_processor: move,
      dsp_remove_processor: remove,
      mic_dsp_remove_processor: remove,
      dsp_set_param: setParam,
      mic_dsp_set_param: setParam
    };
  }

  answers(): Partial<Answers> {
    const byId = (id: unknown) => this.pads.find((p) => p.id === id);
    return {
      get_soundboard_banks: () => this.banks.map((b) => ({ ...b, padCount: this.pads.filter((p) => p.bankId === b.id).length })),
      get_soundboard_bank_pads: (a) => this.pads.filter((p) => p.bankId === a.bankId),
      create_cart_bank: (a) => {
        const id = `bank-${++this.nextBank}`;
        this.banks.push({ id, name: a.name });
        return id;
      },
      delete_cart_bank: (a) => {
        if (this.banks.length <= 1) return false;
        this.banks = this.banks.filter((b) => b.id !== a.bankId);
        this.pads = this.pads.filter((p) => p.bankId !== a.bankId);
        return true;
      },
      trigger_pad: (a) => {
        this.playingPads.add(a.padId);
        return null;
      },
      stop_pad: (a) => {
        this.playingPads.delete(a.padId);
        return null;
      },
      set_pad_loop: (a) => {
        const p = byId(a.padId);
        if (p) p.isLooping = a.looping;
        return null;
      },
      set_pad_fadein: (a) => {
        const p = byId(a.padId);
        if (p) p.fadeInMs = a.ms;
        return null;
      },
      set_pad_fadeout: (a) => {
        const p = byId(a.padId);
        if (p) p.fadeOutMs = a.ms;
        return null;
      },
      set_soundboard_volume: (a) => {
        this.soundboardVolume = Math.min(2, Math.max(0, a.gain));
        return null;
      },
      create_cart_pad: (a) => this.savePad(a.pad, false),
      update_cart_pad: (a) => this.savePad(a.pad, true),
      delete_cart_pad: (a) => {
        const before = this.pads.length;
        this.pads = this.pads.filter((p) => p.id !== a.padId);
        return this.pads.length < before;
      },
      get_library_tracks: () => this.library,

      list_mic_slots: () => [...this.micSlots].sort((x, y) => x.sortOrder - y.sortOrder),
      save_mic_slot: (a) => {
        const slot = micSlot(a.slot);
        if (!/^mic[1-8]$/.test(slot.slotKey)) throw `Unknown input slot: ${slot.slotKey} (expected mic1 to mic8)`;
        this.micSlots = [...this.micSlots.filter((s) => s.slotKey !== slot.slotKey), slot];
        return null;
      },
      delete_mic_slot: (a) => {
        this.micSlots = this.micSlots.filter((s) => s.slotKey !== a.slotKey);
        return null;
      },
      list_input_devices: () => this.inputDevices.map((d) => device({ is_default: false, supported_sample_rates: [48000], kind: 'Input', ...d })),
      open_mic: (a) => {
        const name = a.deviceName ?? null;
        const slot = a.slotId;
        const stream = name !== null && /^https?:/.test(name);
        if (name !== null && !stream && !this.inputDevices.some((d) => d.name === name)) throw `Input device not found: ${name}`;
        const state = (s: 'open' | 'error', extra: { error?: string } = {}) =>
          this.emit('mic-state-changed', micState({ slot, state: s, device_name: name ?? '', sample_rate: s === 'error' ? 0 : 48000, channels: s === 'error' ? 0 : 2, ...extra }));
        if (!stream) {
          this.openMics.set(slot, name);
          state('open');
          return null;
        }
        // As the engine does: a stream answers at once and connects afterwards; nothing
        // listens on port 9 of the loopback, so that one fails.
        setTimeout(() => {
          if (new URL(name!).port === '9') state('error', { error: 'Stream connection failed: Connection refused' });
          else {
            this.openMics.set(slot, name);
            state('open');
          }
        }, 0);
        return null;
      },
      close_mic: (a) => {
        this.openMics.delete(a.slotId);
        this.emit('mic-state-changed', micState({ slot: a.slotId, state: 'closed', sample_rate: 0, channels: 0 }));
        return null;
      },
      set_mic_gain: () => null,
      load_mic_dsp_preset: (a) => {
        const names = PRESETS[a.presetName];
        if (!names) throw `Unknown preset: ${a.presetName}`;
        this.chains[this.chain(a)] = names.map(fresh);
        return null;
      },
      ...this.chainAnswers(),

      list_programs: () => this.programs,
      list_schedule_blocks: () => this.scheduleBlocks,
      start_program_recording: (a) => {
        this.recording = a;
        return 'started';
      },
      stop_program_recording: () => {
        const was = this.recording;
        this.recording = null;
        return was ? '/recordings/show.mp3' : null;
      }
    };
  }

  private savePad(record: Parameters<Answers['create_cart_pad']>[0]['pad'], update: boolean) {
    const pad = this.padOf({
      id: record.id,
      title: record.title,
      duration: record.durationSecs,
      keyboardShortcut: record.keyboardShortcut,
      isLooping: record.isLoop,
      bankId: record.bankId,
      colorHex: record.colorHex,
      category: record.category,
      fadeInMs: record.fadeInMs,
      fadeOutMs: record.fadeOutMs,
      filePath: record.filePath
    });
    if (!pad.filePath) throw "Failed to load audio '': No such file";
    const at = this.pads.findIndex((p) => p.id === pad.id);
    if (update && at >= 0) this.pads[at] = pad;
    else this.pads.push(pad);
    return pad;
  }
}

// The fake engine's entry registers the panels with one line; tests reach the state
// as `window.__fakePanels`.
export function simPanelAnswers(seed?: ConstructorParameters<typeof SimPanels>[0], emit?: SimPanels['emit']): Partial<Answers> {
  const panels = new SimPanels(seed);
  if (emit) panels.emit = emit;
  (globalThis as unknown as { __fakePanels: SimPanels }).__fakePanels = panels;
  return panels.answers();
}
