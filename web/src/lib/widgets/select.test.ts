import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import Select from './Select.svelte';
import { AUTO_ROOM_PX, buttonLabel, menuSide } from './select_logic';

describe('Select rules', () => {
  const options = [
    { value: 'a', label: 'Alpha' },
    { value: 'b', label: 'Beta', disabled: true }
  ];

  it.each([
    ['a', 'Alpha'],
    ['b', 'Beta'],
    ['', 'Select…'],
    ['gone', 'Select…']
  ])('value %j shows %j', (value, shown) => expect(buttonLabel(options, value, 'Select…')).toBe(shown));

  it.each([
    ['left', 1000, 'left'],
    ['right', 0, 'right'],
    ['auto', 1000 - AUTO_ROOM_PX, 'left'],
    ['auto', 1000 - AUTO_ROOM_PX + 1, 'right']
  ] as const)('%s alignment with the button ending at %i of 1000 px opens to the %s', (align, right, side) =>
    expect(menuSide(align, { left: right - 80, right }, 1000)).toBe(side)
  );
});

describe('Select', () => {
  let component: ReturnType<typeof mount> | null = null;
  afterEach(() => {
    if (component) unmount(component);
    component = null;
    document.body.innerHTML = '';
  });

  const open = (options: { value: string; label: string; disabled?: boolean }[], onchange: (v: string) => void) => {
    component = mount(Select, { target: document.body, props: { options, value: 'a', onchange } });
    flushSync();
    document.querySelector<HTMLButtonElement>('button[aria-haspopup]')!.click();
    flushSync();
    return [...document.querySelectorAll<HTMLButtonElement>('[role=option]')];
  };

  it('marks the chosen option; a disabled one does nothing; a choice emits change and closes', () => {
    const seen: string[] = [];
    const [a, b, c] = open([{ value: 'a', label: 'Alpha' }, { value: 'b', label: 'Beta', disabled: true }, { value: 'c', label: 'Gamma' }], (v) => seen.push(v));
    expect(a.getAttribute('aria-selected')).toBe('true');
    b.click();
    flushSync();
    expect(seen).toEqual([]);
    expect(document.querySelector('[role=listbox]')).not.toBeNull();
    c.click();
    flushSync();
    expect(seen).toEqual(['c']);
    expect(document.querySelector('[role=listbox]')).toBeNull();
    expect(document.querySelector('button[aria-haspopup]')!.textContent).toContain('Gamma');
  });

  it('an empty list shows "No options"; a press outside closes it', () => {
    open([], () => {});
    expect(document.querySelector('[role=listbox]')!.textContent).toContain('No options');
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    flushSync();
    expect(document.querySelector('[role=listbox]')).toBeNull();
  });
});
