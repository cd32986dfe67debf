// The rules of the shared `Select`: which label its button shows and to which side
// its menu opens.
//
//   buttonLabel(options, value, 'Select…');          // the chosen label or the placeholder
//   menuSide('auto', button.getBoundingClientRect(), window.innerWidth);   // 'left' | 'right'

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
