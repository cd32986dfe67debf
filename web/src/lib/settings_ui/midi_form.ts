// The MIDI panel's form and the form `add_midi_mapping` reads: message kinds
// "cc" and "note", targets {type: snake_case name, value: its parameter}.
//
//   const args = mappingArgs({ channel: '1', msgType: 'Cc', number: '7', target: 'DeckVolume', param: 'A' });
//   await invoke('add_midi_mapping', args);
import type { ArgsOf } from '$lib/bridge';
import type { MidiMapping } from '$lib/bridge/records';

export interface MidiTargetChoice {
  id: string;
  label: string;
  wire: MidiMapping['target']['type'];
  param?: { key: string; placeholder: string };
}

export const MIDI_TARGETS: MidiTargetChoice[] = [
  { id: 'PadTrigger', label: 'Pad Trigger', wire: 'pad_trigger', param: { key: 'pad_id', placeholder: 'pad ID' } },
  { id: 'DeckVolume', label: 'Deck Volume', wire: 'deck_volume', param: { key: 'deck', placeholder: 'A or B' } },
  { id: 'MasterVolume', label: 'Master Volume', wire: 'master_volume' },
  { id: 'Crossfader', label: 'Crossfader', wire: 'crossfader' },
  { id: 'MicGain', label: 'Mic Gain', wire: 'mic_gain', param: { key: 'slot', placeholder: 'mic1/mic2/remote' } },
  { id: 'TransportPlay', label: 'Transport Play', wire: 'transport_play', param: { key: 'deck', placeholder: 'A or B' } },
  { id: 'TransportStop', label: 'Transport Stop', wire: 'transport_stop', param: { key: 'deck', placeholder: 'A or B' } }
];

export interface MidiForm {
  channel: string | number;
  msgType: 'Cc' | 'Note';
  number: string | number;
  target: string;
  param: string;
}

const whole = (v: string | number, what: string) => {
  const n = typeof v === 'number' ? v : Number(String(v).trim());
  if (String(v).trim() === '' || !Number.isInteger(n) || n < 0) throw new Error(`${what} must be a whole number`);
  return n;
};

// The arguments of `add_midi_mapping`; a bad field throws its message.
export function mappingArgs(f: MidiForm): ArgsOf<'add_midi_mapping'> {
  const choice = MIDI_TARGETS.find((t) => t.id === f.target);
  if (!choice) throw new Error(`Unknown target ${f.target}`);
  const target: MidiMapping['target'] = { type: choice.wire };
  if (choice.param) {
    const value = f.param.trim();
    if (!value) throw new Error(`${choice.label} needs a ${choice.param.placeholder}`);
    target.value = choice.param.key === 'deck' ? value.toUpperCase() : value;
  }
  return { source: { channel: whole(f.channel, 'Channel'), msg_type: f.msgType === 'Note' ? 'note' : 'cc', number: whole(f.number, 'Number') }, target };
}

// How a stored mapping's target reads in the table.
export function targetText(t: Partial<MidiMapping['target']> | null | undefined) {
  const choice = MIDI_TARGETS.find((c) => c.wire === t?.type);
  const name = choice?.label ?? String(t?.type ?? '');
  if (t?.value == null) return name;
  return typeof t.value === 'object' ? `${name} (${JSON.stringify(t.value)})` : `${name} (${String(t.value)})`;
}
