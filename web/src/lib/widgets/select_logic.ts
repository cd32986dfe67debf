// The rules of the shared `Select`: which label its button shows and to which side
// its menu opens.
//
//   buttonLabel(options, value, 'Select…');          // the chosen label or the placeholder
//   menuSide('auto', button.getBoundingClientRect(), window.innerWidth);   // 'left' | 'right'
//   optionAfter(options, 2, 'ArrowDown');           // the next enabled option's index, or null
//   menuBox(button.getBoundingClientRect(), 'left', innerWidth, innerHeight);   // where the menu is drawn

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export type SelectAlign = 'left' | 'right' | 'auto';

// Below this much room to the right of the button, an "auto" menu opens to the left.
export const AUTO_ROOM_PX = 200;

export function buttonLabel(options: SelectOption[], value: string, placeholder: string): string {
  if (value === '') return placeholder;
  return options.find((o) => o.value === value)?.label ?? placeholder;
}

// The edge of the button the menu lines up with: "left" opens it rightwards from the
// button's left edge, "right" leftwards from its right edge.
export function menuSide(align: SelectAlign, button: { left: number; right: number }, windowWidth: number): 'left' | 'right' {
  if (align !== 'auto') return align;
  return windowWidth - button.right < AUTO_ROOM_PX ? 'right' : 'left';
}

export type SelectKey = 'ArrowDown' | 'ArrowUp' | 'Home' | 'End';

// Where a key moves the focus in an open menu: down and up step over disabled options and
// stop at the ends; Home and End go to the first and last enabled one. `from` is the focused
// option's index, or -1 when the focus is still on the button (down and up then land on the
// chosen option when it is enabled). Null when no option can take the focus.
export function optionAfter(options: SelectOption[], from: number, key: SelectKey, chosen = -1): number | null {
  const enabled = options.map((o, i) => (o.disabled ? -1 : i)).filter((i) => i >= 0);
  if (enabled.length === 0) return null;
  if (key === 'Home') return enabled[0];
  if (key === 'End') return enabled[enabled.length - 1];
  if (from < 0) return enabled.includes(chosen) ? chosen : key === 'ArrowDown' ? enabled[0] : enabled[enabled.length - 1];
  const next = key === 'ArrowDown' ? enabled.find((i) => i > from) : enabled.findLast((i) => i < from);
  return next ?? from;
}

// The menu is drawn in the window's frame (fixed), so a dialog's scrolling panel cannot
// clip it: under the button, or above it when the room below is short of the menu's
// height and there is more room above; as tall as the room allows.
export const MENU_MAX_PX = 256;
const GAP_PX = 4;
const EDGE_PX = 8;

export interface MenuBox {
  top?: number;
  bottom?: number;
  left?: number;
  right?: number;
  minWidth: number;
  maxHeight: number;
}

export function menuBox(button: { top: number; bottom: number; left: number; right: number; width: number }, side: 'left' | 'right', windowWidth: number, windowHeight: number): MenuBox {
  const below = windowHeight - button.bottom - GAP_PX - EDGE_PX;
  const above = button.top - GAP_PX - EDGE_PX;
  const up = below < MENU_MAX_PX && above > below;
  const box: MenuBox = { minWidth: button.width, maxHeight: Math.max(0, Math.min(MENU_MAX_PX, up ? above : below)) };
  if (up) box.bottom = windowHeight - button.top + GAP_PX;
  else box.top = button.bottom + GAP_PX;
  if (side === 'right') box.right = windowWidth - button.right;
  else box.left = button.left;
  return box;
}
