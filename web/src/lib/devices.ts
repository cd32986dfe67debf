// The audio devices as the engine lists them: every output, then every input.
import { invoke } from '$lib/bridge';

export interface AudioDeviceInfo {
  id: string;
  name: string;
  kind: string;
  is_default: boolean;
}

export type DeviceListing = { ok: true; devices: AudioDeviceInfo[] } | { ok: false; error: string };

export async function loadDevices(): Promise<DeviceListing> {
  try {
    const answer = await invoke<AudioDeviceInfo[] | null>('list_audio_devices');
    return { ok: true, devices: Array.isArray(answer) ? answer : [] };
  } catch (e) {
    return { ok: false, error: typeof e === 'string' ? e : e instanceof Error ? e.message : String(e) };
  }
}

export function isOutput(d: AudioDeviceInfo): boolean {
  return !d.kind || d.kind.toLowerCase() === 'output';
}
