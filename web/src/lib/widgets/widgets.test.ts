import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { faderValue, clamp01, masterSegments } from './meter_math';
import DeckPanel from '$lib/studio/ui/DeckPanel.svelte';

describe('meters and faders', () => {
  it.each([
    [0.5, 17],
    [1, 21],
    [0.0001, 0],
    [0.01, 1],
    [0, 0],
    [Number.NaN, 0]
  ])('level %s lights %i master segments', (level, lit) => {
    expect(masterSegments(level)).toBe(lit);
  });

  it('a fader at half height gives 0.25 and one wheel step up from there 0.27', () => {
    expect(faderValue(0.5)).toBe(0.25);
    expect(clamp01(0.25 + 0.02)).toBeCloseTo(0.27);
    expect(faderValue(1.4)).toBe(1);
  });
});

let component: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (component) unmount(component);
  component = null;
  document.body.innerHTML = '';
});

const noop = () => {};
const deck = (props: Record<string, unknown>) => {
  component = mount(DeckPanel, {
    target: document.body,
    props: {
      deck: 'A',
      track: null,
      isActive: false,
      pfl: false,
      isPlaying: false,
      level: 0,
      volume: 0.8,
      currentTime: 0,
      onplay: noop,
      onpause: noop,
      onskip: noop,
      onpfl: noop,
      onvolume: noop,
      onseek: noop,
      ...props
    }
  });
  flushSync();
  return document.body;
};
const buttons = (root: HTMLElement) => Object.fromEntries([...root.querySelectorAll('button')].map((b) => [b.textContent!.trim(), b.disabled]));

describe('DeckPanel', () => {
  it('shows an empty deck as idle with its transport disabled', () => {
    const root = deck({});
    const text = root.textContent!;
    for (const t of ['Deck A', 'Idle / Silence', 'Wait For Asset...', 'Unknown Artist', 'No Signal']) expect(text).toContain(t);
    expect(buttons(root)).toMatchObject({ Play: true, 'Skip to end': true });
  });

  it('puts a playing active deck "On Air" with the remaining time', () => {
    const root = deck({ track: { id: '1', url: '/a.wav', title: 'Song', artist: 'Band', duration: 200 }, isActive: true, isPlaying: true, currentTime: 65 });
    expect(root.querySelector('[data-testid=deck-A-label]')!.textContent).toBe('On Air');
    expect(root.textContent).toContain('1:05');
    expect(root.textContent).toContain('-2:15');
    expect(buttons(root)).toMatchObject({ Pause: false, 'Skip to end': false, 'Enable PFL (Pre-Fade Listen)': true });
  });

  it('lets the idle deck play only while it is in PFL', () => {
    const track = { id: '1', url: '/a.wav', title: 'Song', duration: 200 };
    expect(buttons(deck({ track }))).toMatchObject({ Play: true, 'Enable PFL (Pre-Fade Listen)': false });
    unmount(component!);
    component = null;
    expect(buttons(deck({ track, pfl: true }))).toMatchObject({ Play: false, 'Disable PFL': false });
  });
});
