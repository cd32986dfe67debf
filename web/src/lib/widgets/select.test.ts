import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import Select from './Select.svelte';
import { AUTO_ROOM_PX, buttonLabel, MENU_MAX_PX, menuBox, menuSide, optionAfter } from './select_logic';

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
  ] as const)('%s alignment with the button ending at %i of 1000 px opens to the %s', (align, right, side) => expect(menuSide(align, { left: right - 80, right }, 1000)).toBe(side));

  // The menu is drawn in the window's frame beside its button, wherever the button sits.
  it.each([
    ['room below: under the button', { top: 100, bottom: 124 }, 'left', { top: 128, left: 40, maxHeight: MENU_MAX_PX }],
    ['little room below, more above: over the button', { top: 700, bottom: 724 }, 'left', { bottom: 104, left: 40, maxHeight: MENU_MAX_PX }],
    ['little room either way: the larger side, as tall as it allows', { top: 250, bottom: 600 }, 'right', { bottom: 554, right: 660, maxHeight: 238 }],
    ["opening to the left ends at the button's right edge", { top: 10, bottom: 30 }, 'right', { top: 34, right: 660 }]
  ] as const)('%s', (_, at, side, want) => {
    const box = menuBox({ ...at, left: 40, right: 140, width: 100 }, side, 800, 800);
    expect(box).toMatchObject({ minWidth: 100, ...want });
  });

  // a, (b disabled), c, (d disabled)
  const walkable = [
    { value: 'a', label: 'A' },
    { value: 'b', label: 'B', disabled: true },
    { value: 'c', label: 'C' },
    { value: 'd', label: 'D', disabled: true }
  ];
  it.each([
    ['ArrowDown from a steps over the disabled b', 0, 'ArrowDown', -1, 2],
    ['ArrowDown from the last enabled stays', 2, 'ArrowDown', -1, 2],
    ['ArrowUp from c steps over b', 2, 'ArrowUp', -1, 0],
    ['ArrowUp from the first stays', 0, 'ArrowUp', -1, 0],
    ['Home goes to the first enabled', 2, 'Home', -1, 0],
    ['End goes to the last enabled', 0, 'End', -1, 2],
    ['ArrowDown from the button lands on the chosen option', -1, 'ArrowDown', 2, 2],
    ['ArrowDown from the button with nothing chosen lands on the first', -1, 'ArrowDown', -1, 0],
    ['ArrowUp from the button with nothing chosen lands on the last', -1, 'ArrowUp', -1, 2],
    ['a chosen option that is disabled is not landed on', -1, 'ArrowDown', 1, 0]
  ] as const)('%s', (_, from, key, chosen, to) => expect(optionAfter(walkable, from, key, chosen)).toBe(to));

  it('a menu without enabled options takes no focus', () => {
    expect(optionAfter([], -1, 'ArrowDown')).toBeNull();
    expect(optionAfter([{ value: 'x', label: 'X', disabled: true }], -1, 'End')).toBeNull();
  });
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
    const [a, b, c] = open(
      [
        { value: 'a', label: 'Alpha' },
        { value: 'b', label: 'Beta', disabled: true },
        { value: 'c', label: 'Gamma' }
      ],
      (v) => seen.push(v)
    );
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

  it('the arrow keys open the menu and walk it; no key pressed there reaches the page; Escape closes it', async () => {
    const seen: string[] = [];
    const pageKeys: string[] = [];
    const onPage = (e: KeyboardEvent) => pageKeys.push(e.key);
    window.addEventListener('keydown', onPage);
    try {
      component = mount(Select, {
        target: document.body,
        props: {
          options: [
            { value: 'a', label: 'Alpha' },
            { value: 'b', label: 'Beta', disabled: true },
            { value: 'c', label: 'Gamma' }
          ],
          value: 'a',
          onchange: (v: string) => seen.push(v)
        }
      });
      flushSync();
      const button = document.querySelector<HTMLButtonElement>('[role=combobox]')!;
      const press = async (target: Element, key: string) => {
        target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
        await tick();
        flushSync();
      };
      button.focus();
      await press(button, 'ArrowDown');
      expect(document.querySelector('[role=listbox]')).not.toBeNull();
      expect(document.activeElement?.textContent).toContain('Alpha');
      await press(document.activeElement!, 'ArrowDown');
      expect(document.activeElement?.textContent).toContain('Gamma');
      await press(document.activeElement!, 't');
      expect(pageKeys).toEqual([]);
      (document.activeElement as HTMLButtonElement).click();
      flushSync();
      expect(seen).toEqual(['c']);
      expect(document.activeElement).toBe(button);
      await press(button, 'ArrowUp');
      await press(document.activeElement!, 'Escape');
      expect(document.querySelector('[role=listbox]')).toBeNull();
      expect(document.activeElement).toBe(button);
      expect(pageKeys).toEqual([]);
    } finally {
      window.removeEventListener('keydown', onPage);
    }
  });
});
