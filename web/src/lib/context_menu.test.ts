import { afterEach, describe, expect, it } from 'vitest';
import { cancelContextMenu } from './context_menu';

const rightClick = (target: EventTarget) => target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));

let undo: (() => void) | null = null;
afterEach(() => {
  undo?.();
  undo = null;
  document.body.innerHTML = '';
});

describe('cancelContextMenu', () => {
  it('cancels the context menu anywhere in the document until undone', () => {
    document.body.innerHTML = '<main><p><span id="deep">text</span></p><input id="field"></main>';
    expect(rightClick(document.getElementById('deep')!)).toBe(true);

    undo = cancelContextMenu();
    for (const target of [document.getElementById('deep')!, document.getElementById('field')!, document.body]) expect(rightClick(target)).toBe(false);

    undo();
    undo = null;
    expect(rightClick(document.getElementById('deep')!)).toBe(true);
  });
});
