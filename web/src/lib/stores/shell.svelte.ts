// Page-wide state shared by the root layout, the header and the workspaces: the
// workspace on screen, the theme, the modal flags and the known update.
//
//   setWorkspace('library');   dispatchAction('velko:cart-trigger', { index: 0, key: '1' });
import { derived, Shared } from './state.svelte';

export type WorkspaceId = 'broadcast' | 'library' | 'playlists' | 'schedule' | 'system';
export type ThemeMode = 'system' | 'dark' | 'light';

export const COLOR_THEMES = ['default', 'ocean', 'purple', 'teal', 'amber', 'rose', 'indigo', 'custom'] as const;

export const currentWorkspace = new Shared<WorkspaceId>('broadcast');
export const themeModeStore = new Shared<ThemeMode>('system');
export const colorThemeStore = new Shared<string>('default');
export const customColorStore = new Shared<string>('#6366f1');
export const systemPrefersDark = new Shared<boolean>(true);
export const resolvedTheme = derived(() => {
  const mode = themeModeStore.current;
  return mode === 'dark' || mode === 'light' ? mode : systemPrefersDark.current ? 'dark' : 'light';
});

export const shortcutsModalOpen = new Shared(false);
export const legalModalOpen = new Shared(false);
export const legalActiveTab = new Shared<'terms' | 'third-party'>('terms');
export const aboutModalOpen = new Shared(false);
export const updaterModalOpen = new Shared(false);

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
export const updateStateStore = new Shared<UpdateState | null>(null);

export function setWorkspace(id: WorkspaceId) {
  currentWorkspace.current = id;
}

export function openLegal(tab: 'terms' | 'third-party' = 'terms') {
  legalActiveTab.current = tab;
  legalModalOpen.current = true;
}

export function toggleShortcutsModal() {
  shortcutsModalOpen.current = !shortcutsModalOpen.current;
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
