import { afterEach, describe, expect, it } from 'vitest';
import { tableInvoke } from '$lib/testing/fake_engine';
import { heldSoundboardVolume, resetHeldSoundboardVolume, sendSoundboardVolume, SOUNDBOARD_START_VOLUME } from './soundboard_volume';

describe('the soundboard volume the back end holds', () => {
  afterEach(resetHeldSoundboardVolume);

  it('is the back end start value until a gain was taken, then the last one taken (clamped like the back end)', async () => {
    expect(heldSoundboardVolume()).toBe(SOUNDBOARD_START_VOLUME);
    const { invoke, calls: sent } = tableInvoke({ set_soundboard_volume: () => null });
    await sendSoundboardVolume(invoke, 0.35);
    expect(heldSoundboardVolume()).toBe(0.35);
    await sendSoundboardVolume(invoke, 3);
    expect(heldSoundboardVolume()).toBe(2);
    expect(sent).toEqual([
      ['set_soundboard_volume', { gain: 0.35 }],
      ['set_soundboard_volume', { gain: 3 }]
    ]);
  });

  it('a refused gain leaves the held value', async () => {
    await expect(sendSoundboardVolume(() => Promise.reject(new Error('missing field `gain`')), 0.2)).rejects.toThrow('gain');
    expect(heldSoundboardVolume()).toBe(SOUNDBOARD_START_VOLUME);
  });
});
