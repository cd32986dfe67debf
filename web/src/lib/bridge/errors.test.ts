import { describe, expect, it } from 'vitest';
import { errorText } from './errors';

describe("the operator's text for a failed call", () => {
  it.each([
    ['the engine text the bridge rejects with', 'Playlist not found: p1', 'Playlist not found: p1'],
    ["an Error's message", new Error('Command channel unavailable'), 'Command channel unavailable'],
    ['an object carrying a message', { message: 'Script line 2: no target playlist' }, 'Script line 2: no target playlist'],
    ['anything else as JSON', { code: 7 }, '{"code":7}'],
    ['a number', 42, '42'],
    ['an empty text: the fallback', '', 'Could not load'],
    ['blank words: the fallback', '   ', 'Could not load'],
    ['an Error without a message: the fallback', new Error(''), 'Could not load'],
    ['null: the fallback', null, 'Could not load'],
    ['undefined: the fallback', undefined, 'Could not load']
  ])('%s', (_what, rejection, text) => {
    expect(errorText(rejection, 'Could not load')).toBe(text);
  });

  it('says "Unknown error" when the caller names no fallback, and never throws on odd values', () => {
    expect(errorText(undefined)).toBe('Unknown error');
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    expect(errorText(circular)).toBe('[object Object]');
    expect(errorText(10n)).toBe('10');
  });
});
