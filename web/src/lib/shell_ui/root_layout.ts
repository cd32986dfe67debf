// What the root layout starts at mount, in order, and gives back at unmount.
import { watch } from '$lib/stores/state.svelte';
import { appWindow, listen, type PayloadOf } from '$lib/bridge';
import type { PageEventName } from '$lib/bridge/commands';
import { cancelContextMenu } from '$lib/context_menu';
import { initBroadcastStore } from '$lib/stores/broadcast.svelte';
import { decideKey, keyOf } from '$lib/stores/keyboard';
import { initMenu } from '$lib/stores/menu';
import {
  aboutModalOpen,
  applyTheme,
  colorThemeStore,
  currentWorkspace,
  customColorStore,
  detectMac,
  dispatchAction,
  openLegal,
  resolvedTheme,
  setWorkspace,
  shortcutsModalOpen,
  systemPrefersDark,
  themeModeStore,
  toggleShortcutsModal,
  updaterModalOpen
} from '$lib/stores/shell.svelte';
import { scheduleUpdateChecks } from '$lib/stores/updates';
import { forwardConsole } from './page_console';

export function onKeyDown(e: KeyboardEvent, isMac: boolean) {
  const what = decideKey(keyOf(e), { workspace: currentWorkspace.current, isMac, shortcutsOpen: shortcutsModalOpen.current });
  if (what.kind === 'pass') return;
  e.preventDefault();
  switch (what.kind) {
    case 'close-shortcuts':
      shortcutsModalOpen.current = false;
      break;
    case 'blur':
      (e.target as HTMLElement | null)?.blur?.();
      break;
    case 'toggle-shortcuts':
      toggleShortcutsModal();
      break;
    case 'workspace':
      setWorkspace(what.id);
      break;
    case 'action':
      dispatchAction(what.name, what.detail);
      break;
  }
}

export function mountRootLayout(): () => void {
  const isMac = detectMac();
  // First, so that what fails in the steps below is in the studio's log too.
  const undo: (() => void)[] = [forwardConsole()];
  initMenu(isMac).catch((e) => console.error('[menu] initMenu failed:', e));
  initBroadcastStore();
  const media = window.matchMedia?.('(prefers-color-scheme: dark)');
  if (media) {
    systemPrefersDark.current = media.matches;
    const follow = (m: MediaQueryListEvent) => (systemPrefersDark.current = m.matches);
    media.addEventListener?.('change', follow);
    undo.push(() => media.removeEventListener?.('change', follow));
  }
  undo.push(scheduleUpdateChecks());
  undo.push(cancelContextMenu());
  const hear = <E extends PageEventName>(name: E, run: (payload: PayloadOf<E>) => void) => {
    const stop = listen(name, (e) => run(e.payload));
    undo.push(() => void stop.then((s) => s()).catch(() => {}));
    stop.catch((e) => console.error(`[menu] listen ${name} failed:`, e));
  };
  hear('menu:open-legal', (p) => openLegal(p?.tab ?? 'terms'));
  hear('menu:open-shortcuts', () => (shortcutsModalOpen.current = true));
  hear('menu:open-updater', () => (updaterModalOpen.current = true));
  hear('menu:open-about', () => (aboutModalOpen.current = true));
  const root = document.documentElement;
  undo.push(
    watch(
      () => [resolvedTheme.current, colorThemeStore.current, customColorStore.current] as const,
      ([resolved, color, custom]) => applyTheme(root, resolved, color, custom)
    )
  );
  // The window's own parts (the GTK menu bar) take the theme the operator chose.
  undo.push(
    watch(
      () => themeModeStore.current,
      (mode) => void appWindow.setTheme(mode === 'system' ? null : mode).catch((e) => console.warn('[theme] set_theme failed:', e))
    )
  );
  const keys = (e: KeyboardEvent) => onKeyDown(e, isMac);
  window.addEventListener('keydown', keys);
  undo.push(() => window.removeEventListener('keydown', keys));
  return () => undo.forEach((u) => u());
}
