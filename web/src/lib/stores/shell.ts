// Page-wide stores shared by the root layout, the header and the workspaces: the
// workspace on screen, the theme, the modal flags and the known update.
//
//   setWorkspace('library');   dispatchAction('velko:cart-trigger', { index: 0, key: '1' });
import { derived, writable } from 'svelte/store';

export type WorkspaceId = 'broadcast' | 'library' | 'playlists' | 'schedule' | 'system';
export type ThemeMode = 'system' | 'dark' | 'light';

export const COLOR_THEMES = ['default', 'ocean', 'purple', 'teal', 'amber', 'rose', 'indigo', 'custom'] as const;

export const currentWorkspace = writable<WorkspaceId>('broadcast');
export const themeModeStore = writable<ThemeMode>('system');
export const colorThemeStore = writable<string>('default');
export const customColorStore = writable<string>('#6366f1');
export const systemPrefersDark = writable<boolean>(true);
export const resolvedTheme = derived([themeModeStore, systemPrefersDark], ([mode, dark]) => (mode === 'dark' || mode === 'light' ? mode : dark ? 'dark' : 'light'));

export const shortcutsModalOpen = writable(false);
export const legalModalOpen = writable(false);
export const legalActiveTab = writable<'terms' | 'third-party'>('terms');
export const aboutModalOpen = writable(false);
export const updaterModalOpen = writable(false);

export interface UpdateState {
  available: true;
  version: string;
  currentVersion: string;
  body: string;
  date: string;
  isDownloading: boolean;
  downloadProgress: number;
  isReadyToRestart: boolean;
  error: string | null;
}
export const updateStateStore = writable<UpdateState | null>(null);

export function setWorkspace(id: WorkspaceId) {
  currentWorkspace.set(id);
}

export function openLegal(tab: 'terms' | 'third-party' = 'terms') {
  legalActiveTab.set(tab);
  legalModalOpen.set(true);
}

export function toggleShortcutsModal() {
  shortcutsModalOpen.update((open) => !open);
}

export function dispatchAction(name: string, detail?: unknown) {
  window.dispatchEvent(new CustomEvent(name, detail === undefined ? undefined : { detail }));
}

export function detectMac(nav: { platform?: string; userAgent?: string } = typeof navigator === 'undefined' ? {} : navigator) {
  return (nav.platform ?? '').startsWith('Mac') || (nav.userAgent ?? '').includes('Mac');
}

// The theme attributes on the document's root element.
export function applyTheme(root: HTMLElement, resolved: string, colorTheme: string, customColor: string) {
  root.setAttribute('data-theme', resolved);
  if (colorTheme === 'default') root.removeAttribute('data-color-theme');
  else root.setAttribute('data-color-theme', colorTheme);
  if (customColor) root.style.setProperty('--custom-color', customColor);
}
