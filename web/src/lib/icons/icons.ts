// The page's own icons: each a set of strokes on a 24-unit square, drawn as inline SVG in
// the text colour, so the studio looks the same whatever fonts the machine has.
//
//   <Icon name="radio" />            // 1em square, beside text
//   <Icon name="x" size={14} />

const dot = (x: number, y: number, r: number) => `M${x - r} ${y}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;

export const ICONS = {
  x: ['M6 6l12 12', 'M18 6L6 18'],
  check: ['M5 12.5l4.5 4.5L19 7'],
  plus: ['M12 5v14', 'M5 12h14'],
  'chevron-down': ['M6 9l6 6 6-6'],
  'chevron-right': ['M9 6l6 6-6 6'],
  'arrow-left': ['M19 12H5', 'M11 6l-6 6 6 6'],
  'arrow-right': ['M5 12h14', 'M13 6l6 6-6 6'],
  'arrow-up': ['M12 19V5', 'M6 11l6-6 6 6'],
  'arrow-down': ['M12 5v14', 'M6 13l6 6 6-6'],
  swap: ['M4 8h15', 'M15 4l4 4-4 4', 'M20 16H5', 'M9 12l-4 4 4 4'],
  refresh: ['M20 11a8 8 0 1 0-2.3 5.7', 'M20 4v7h-7'],
  trash: ['M4 7h16', 'M9 7V4h6v3', 'M6 7l1 13h10l1-13', 'M10 11v6', 'M14 11v6'],
  pencil: ['M4 20h4L19 9l-4-4L4 16z', 'M13.5 6.5l4 4'],
  file: ['M6 3h8l4 4v14H6z', 'M14 3v4h4'],
  server: ['M4 4h16v6H4z', 'M4 14h16v6H4z', 'M8 7h.01', 'M8 17h.01'],
  radio: ['M3 9h18v11H3z', 'M7 9l10-5', dot(8, 14.5, 2.5), 'M14 13h4', 'M14 16.5h4'],
  headphones: ['M4 15v-3a8 8 0 0 1 16 0v3', 'M4 15h3v5H4z', 'M17 15h3v5h-3z'],
  settings: [dot(12, 12, 3), 'M12 2v3', 'M12 19v3', 'M2 12h3', 'M19 12h3', 'M4.9 4.9L7 7', 'M17 17l2.1 2.1', 'M4.9 19.1L7 17', 'M17 7l2.1-2.1'],
  list: ['M8 6h12', 'M8 12h12', 'M8 18h12', 'M4 6h.01', 'M4 12h.01', 'M4 18h.01'],
  music: ['M9 18V5l11-2v13', dot(6, 18, 3), dot(17, 16, 3)],
  eye: ['M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z', dot(12, 12, 3)],
  'eye-off': ['M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z', dot(12, 12, 3), 'M3 3l18 18'],
  alert: ['M12 3L2 20h20z', 'M12 10v4', 'M12 17h.01'],
  mic: ['M9 5a3 3 0 0 1 6 0v6a3 3 0 0 1-6 0z', 'M5 11a7 7 0 0 0 14 0', 'M12 18v3', 'M9 21h6'],
  antenna: ['M12 12v9', 'M8.5 8.5a5 5 0 0 1 7 0', 'M5.6 5.6a9 9 0 0 1 12.8 0', dot(12, 12, 1)],
  route: ['M4 7h3l10 10h3', 'M4 17h3l3-3', 'M14 10l3-3h3', 'M18 5l2 2-2 2', 'M18 15l2 2-2 2'],
  sun: [dot(12, 12, 4), 'M12 2v2', 'M12 20v2', 'M2 12h2', 'M20 12h2', 'M4.9 4.9l1.4 1.4', 'M17.7 17.7l1.4 1.4', 'M4.9 19.1l1.4-1.4', 'M17.7 6.3l1.4-1.4'],
  moon: ['M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z'],
  monitor: ['M3 4h18v12H3z', 'M8 20h8', 'M12 16v4'],
  more: ['M6 12h.01', 'M12 12h.01', 'M18 12h.01'],
  grip: ['M9 6h.01', 'M9 12h.01', 'M9 18h.01', 'M15 6h.01', 'M15 12h.01', 'M15 18h.01'],
  palette: ['M12 3a9 9 0 1 0 0 18c1.5 0 2-1 2-2s-1-1.5-1-2.5 1-1.5 2-1.5h2a4 4 0 0 0 4-4c0-4.5-4-8-9-8z', 'M7.5 11h.01', 'M10 7h.01', 'M14.5 7h.01'],
  power: ['M12 3v9', 'M6.3 6.3a8 8 0 1 0 11.4 0'],
  sparkles: ['M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8z', 'M19 16v4', 'M17 18h4'],
  infinity: ['M12 12c-2-2.7-3.5-4-5.5-4a4 4 0 0 0 0 8c2 0 3.5-1.3 5.5-4s3.5-4 5.5-4a4 4 0 0 1 0 8c-2 0-3.5-1.3-5.5-4z'],
  // The processors of a chain.
  gate: ['M3 18h5V6h8v12h5'],
  highpass: ['M3 18c4 0 5-12 10-12h8'],
  lowpass: ['M3 6h8c5 0 6 12 10 12'],
  wave: ['M3 12c2-4 4-4 6 0s4 4 6 0 4-4 6 0'],
  bars: ['M5 20v-8', 'M10 20V6', 'M15 20V9', 'M20 20v-6'],
  compress: ['M4 12h16', 'M8 4l4 4 4-4', 'M8 20l4-4 4 4'],
  limit: ['M3 6h18', 'M3 20c3 0 4-10 7-10s3 6 6 6 3-10 5-10'],
  stereo: ['M3 12h18', 'M7 8l-4 4 4 4', 'M17 8l4 4-4 4']
} as const satisfies Record<string, readonly string[]>;

export type IconName = keyof typeof ICONS;
