// The keyboard shortcuts as the shortcuts map shows them (a display list: the
// dispatcher in keyboard.ts decides what a key does).

export interface ShortcutEntry {
  id: string;
  title: string;
  description: string;
  category: 'global' | 'broadcast' | 'library' | 'playlists' | 'schedule';
  keys: string[];
  winKeys?: string[];
  scope: string;
  actionEvent?: string;
  requiresNoTextInput?: boolean;
}

export const shortcutCatalogue: ShortcutEntry[] = [
  {
    id: 'ws-broadcast',
    title: 'Live Broadcast Workspace',
    description: 'Switch to the primary Live Broadcast studio view',
    category: 'global',
    keys: ['Cmd', '1'],
    winKeys: ['Ctrl', '1'],
    scope: 'Global'
  },
  {
    id: 'ws-library',
    title: 'Content Library Workspace',
    description: 'Switch to audio file and category management',
    category: 'global',
    keys: ['Cmd', '2'],
    winKeys: ['Ctrl', '2'],
    scope: 'Global'
  },
  {
    id: 'ws-playlists',
    title: 'Playlist Management Workspace',
    description: 'Switch to playlist and clock builder',
    category: 'global',
    keys: ['Cmd', '3'],
    winKeys: ['Ctrl', '3'],
    scope: 'Global'
  },
  {
    id: 'ws-schedule',
    title: 'Programming Workspace',
    description: 'Switch to program scheduling grid and calendar',
    category: 'global',
    keys: ['Cmd', '4'],
    winKeys: ['Ctrl', '4'],
    scope: 'Global'
  },
  {
    id: 'ws-system',
    title: 'Studio Settings Workspace',
    description: 'Open audio routing, streaming outputs, devices, and studio configuration',
    category: 'global',
    keys: ['Cmd', '5'],
    winKeys: ['Ctrl', '5'],
    scope: 'Global'
  },
  {
    id: 'global-fullscreen',
    title: 'Toggle Full Screen',
    description: 'Expand or restore application window fullscreen mode',
    category: 'global',
    keys: ['Ctrl', 'Cmd', 'F'],
    winKeys: ['F11'],
    scope: 'Global',
    actionEvent: 'velko:toggle-fullscreen'
  },
  {
    id: 'global-shortcuts-help',
    title: 'Keyboard Shortcuts Map',
    description: 'Display this interactive keyboard shortcuts cheat sheet',
    category: 'global',
    keys: ['Cmd', '/'],
    winKeys: ['Ctrl', '/'],
    scope: 'Global',
    actionEvent: 'velko:open-shortcuts'
  },
  {
    id: 'global-escape',
    title: 'Close Modal / Unfocus',
    description: 'Close top-most overlay, modal, context menu, or clear search focus',
    category: 'global',
    keys: ['Esc'],
    scope: 'Global',
    actionEvent: 'velko:escape'
  },
  {
    id: 'lb-start-broadcast',
    title: 'Start Live Broadcast',
    description: 'Engage streaming outputs to Icecast, Shoutcast, and recorders',
    category: 'broadcast',
    keys: ['Cmd', 'Shift', 'B'],
    winKeys: ['Ctrl', 'Shift', 'B'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:broadcast-start'
  },
  {
    id: 'lb-stop-broadcast',
    title: 'Stop Live Broadcast',
    description: 'Disengage streaming outputs and stop remote feeds',
    category: 'broadcast',
    keys: ['Cmd', 'Shift', 'S'],
    winKeys: ['Ctrl', 'Shift', 'S'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:broadcast-stop'
  },
  {
    id: 'lb-play-pause-active',
    title: 'Play / Pause Active Deck',
    description: 'Toggle play/pause on the currently playing deck (Deck A/B)',
    category: 'broadcast',
    keys: ['Space'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:deck-active-play-pause',
    requiresNoTextInput: true
  },
  {
    id: 'lb-play-deck-a',
    title: 'Play / Pause Deck A',
    description: 'Toggle playback on Deck A',
    category: 'broadcast',
    keys: ['F1'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:deck-a-play-pause'
  },
  {
    id: 'lb-stop-deck-a',
    title: 'Cue / Stop Deck A',
    description: 'Stop Deck A and rewind to starting cue point',
    category: 'broadcast',
    keys: ['Shift', 'F1'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:deck-a-stop'
  },
  {
    id: 'lb-play-deck-b',
    title: 'Play / Pause Deck B',
    description: 'Toggle playback on Deck B',
    category: 'broadcast',
    keys: ['F2'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:deck-b-play-pause'
  },
  {
    id: 'lb-stop-deck-b',
    title: 'Cue / Stop Deck B',
    description: 'Stop Deck B and rewind to starting cue point',
    category: 'broadcast',
    keys: ['Shift', 'F2'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:deck-b-stop'
  },
  {
    id: 'lb-crossfade',
    title: 'Auto-Crossfade Transition',
    description: 'Trigger automated crossfade to next deck immediately',
    category: 'broadcast',
    keys: ['F3'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:crossfade'
  },
  {
    id: 'lb-crossfade-x',
    title: 'Quick Crossfade (Key X)',
    description: 'Single-key auto-transition trigger',
    category: 'broadcast',
    keys: ['X'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:crossfade',
    requiresNoTextInput: true
  },
  {
    id: 'lb-mic-toggle',
    title: 'Toggle Microphone',
    description: 'Toggle live microphone ducking',
    category: 'broadcast',
    keys: ['F4'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:toggle-mic'
  },
  {
    id: 'lb-mic-toggle-m',
    title: 'Quick Mic Toggle (Key M)',
    description: 'Single-key live microphone switch',
    category: 'broadcast',
    keys: ['M'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:toggle-mic',
    requiresNoTextInput: true
  },
  {
    id: 'lb-pfl-deck-a',
    title: 'Toggle PFL Deck A',
    description: 'Toggle Pre-Fade Listen on Deck A to headphone monitor',
    category: 'broadcast',
    keys: ['F5'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:deck-a-pfl'
  },
  {
    id: 'lb-pfl-deck-a-p',
    title: 'Quick PFL Deck A (Key P)',
    description: 'Single-key Pre-Fade Listen for Deck A',
    category: 'broadcast',
    keys: ['P'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:deck-a-pfl',
    requiresNoTextInput: true
  },
  {
    id: 'lb-pfl-deck-b',
    title: 'Toggle PFL Deck B',
    description: 'Toggle Pre-Fade Listen on Deck B to headphone monitor',
    category: 'broadcast',
    keys: ['F6'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:deck-b-pfl'
  },
  {
    id: 'lb-pfl-deck-b-bracket',
    title: 'Quick PFL Deck B (Key [)',
    description: 'Single-key Pre-Fade Listen for Deck B',
    category: 'broadcast',
    keys: ['['],
    scope: 'Live Broadcast',
    actionEvent: 'velko:deck-b-pfl',
    requiresNoTextInput: true
  },
  {
    id: 'lb-auto-dj',
    title: 'Toggle Auto-DJ Automation',
    description: 'Toggle automatic queue-advancing and segue execution',
    category: 'broadcast',
    keys: ['F7'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:toggle-automation'
  },
  {
    id: 'lb-auto-dj-bracket',
    title: 'Quick Auto-DJ (Key ])',
    description: 'Single-key Auto-DJ toggle',
    category: 'broadcast',
    keys: [']'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:toggle-automation',
    requiresNoTextInput: true
  },
  {
    id: 'lb-timer-quick',
    title: 'Segment Timer Quick Toggle',
    description: 'Open or reset talk segment countdown timer',
    category: 'broadcast',
    keys: ['F8'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:toggle-timer'
  },
  {
    id: 'lb-cart-triggers',
    title: 'Trigger Cart Wall Pads 1–10',
    description: 'Instantly fire jingles, sound effects, and drop pads',
    category: 'broadcast',
    keys: ['1', '…', '9', '0'],
    scope: 'Live Broadcast',
    actionEvent: 'velko:cart-trigger',
    requiresNoTextInput: true
  },
  {
    id: 'lb-script-page-nav',
    title: 'Script Cues Page Navigation',
    description: 'Advance or reverse through show script cue cards',
    category: 'broadcast',
    keys: ['PageUp', 'PageDown'],
    scope: 'Live Broadcast',
    requiresNoTextInput: false
  },
  {
    id: 'lib-import',
    title: 'Import Audio Tracks',
    description: 'Open native file dialog to import audio files into library',
    category: 'library',
    keys: ['Cmd', 'O'],
    winKeys: ['Ctrl', 'O'],
    scope: 'Content Library',
    actionEvent: 'velko:import-tracks'
  },
  {
    id: 'lib-scan',
    title: 'Rescan Library Folder',
    description: 'Trigger directory scan for new and updated audio files',
    category: 'library',
    keys: ['Cmd', 'R'],
    winKeys: ['Ctrl', 'R'],
    scope: 'Content Library',
    actionEvent: 'velko:scan-library'
  },
  {
    id: 'lib-focus-search',
    title: 'Focus Search',
    description: 'Quickly filter library tracks by title, artist, or tags',
    category: 'library',
    keys: ['Cmd', 'F'],
    winKeys: ['Ctrl', 'F'],
    scope: 'Content Library',
    actionEvent: 'velko:focus-search'
  },
  {
    id: 'lib-focus-search-slash',
    title: 'Quick Search (Key /)',
    description: 'Single-key search input focus',
    category: 'library',
    keys: ['/'],
    scope: 'Content Library',
    actionEvent: 'velko:focus-search',
    requiresNoTextInput: true
  },
  {
    id: 'lib-new-category',
    title: 'New Folder / Category',
    description: 'Open creation modal for new content category folder',
    category: 'library',
    keys: ['Cmd', 'N'],
    winKeys: ['Ctrl', 'N'],
    scope: 'Content Library',
    actionEvent: 'velko:library-new-category'
  },
  {
    id: 'pl-new-playlist',
    title: 'New Playlist',
    description: 'Open modal to create a standard, smart, or script playlist',
    category: 'playlists',
    keys: ['Cmd', 'N'],
    winKeys: ['Ctrl', 'N'],
    scope: 'Playlists',
    actionEvent: 'velko:playlist-new'
  },
  {
    id: 'pl-save-playlist',
    title: 'Save Playlist',
    description: 'Commit order, metadata, and crossfade segue changes',
    category: 'playlists',
    keys: ['Cmd', 'S'],
    winKeys: ['Ctrl', 'S'],
    scope: 'Playlists',
    actionEvent: 'velko:playlist-save'
  },
  {
    id: 'pl-add-tracks',
    title: 'Add Tracks from Library',
    description: 'Open full library browser modal to insert tracks into playlist',
    category: 'playlists',
    keys: ['Cmd', 'Shift', 'A'],
    winKeys: ['Ctrl', 'Shift', 'A'],
    scope: 'Playlists',
    actionEvent: 'velko:playlist-add-library'
  },
  {
    id: 'pl-focus-search',
    title: 'Focus Search',
    description: 'Filter playlist list',
    category: 'playlists',
    keys: ['Cmd', 'F'],
    winKeys: ['Ctrl', 'F'],
    scope: 'Playlists',
    actionEvent: 'velko:focus-search'
  },
  {
    id: 'pl-focus-search-slash',
    title: 'Quick Search (Key /)',
    description: 'Single-key search input focus',
    category: 'playlists',
    keys: ['/'],
    scope: 'Playlists',
    actionEvent: 'velko:focus-search',
    requiresNoTextInput: true
  },
  {
    id: 'sch-new-block',
    title: 'Quick Add Schedule Block',
    description: 'Open quick schedule entry modal for new show or broadcast block',
    category: 'schedule',
    keys: ['Cmd', 'N'],
    winKeys: ['Ctrl', 'N'],
    scope: 'Schedule',
    actionEvent: 'velko:schedule-new'
  },
  {
    id: 'sch-today',
    title: 'Jump to Current Day / Month',
    description: 'Reset schedule calendar view to today',
    category: 'schedule',
    keys: ['T'],
    scope: 'Schedule',
    actionEvent: 'velko:schedule-today',
    requiresNoTextInput: true
  },
  {
    id: 'sch-prev-month',
    title: 'Previous Month',
    description: 'Navigate schedule view to previous month',
    category: 'schedule',
    keys: ['←'],
    scope: 'Schedule',
    actionEvent: 'velko:schedule-prev-month',
    requiresNoTextInput: true
  },
  {
    id: 'sch-next-month',
    title: 'Next Month',
    description: 'Navigate schedule view to next month',
    category: 'schedule',
    keys: ['→'],
    scope: 'Schedule',
    actionEvent: 'velko:schedule-next-month',
    requiresNoTextInput: true
  }
];
