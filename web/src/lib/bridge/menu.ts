// The native application menu, described by the page as one tree. The shell
// renders it and reports a click of a page-defined item as the event
// "menu-item-click" {id}; the action kept here then runs.
import { shellCall, shellListen } from './core';

export type PredefinedItem = 'Separator' | 'Undo' | 'Redo' | 'Cut' | 'Copy' | 'Paste' | 'SelectAll' | 'Minimize' | 'Maximize' | 'Fullscreen' | 'CloseWindow' | 'Quit' | 'About';

export type MenuEntry =
  | { kind: 'Submenu'; text: string; items: MenuEntry[]; enabled?: boolean }
  | { kind: 'MenuItem'; id: string; text: string; accelerator?: string; enabled?: boolean; action?: () => void }
  | { kind: 'Predefined'; item: PredefinedItem; text?: string };

export const MENU_ITEM_CLICK = 'menu-item-click';

const actions = new Map<string, () => void>();
let clickListener: Promise<() => void> | null = null;

function strip(entries: MenuEntry[]): unknown[] {
  return entries.map((e) => {
    if (e.kind === 'Submenu') return { kind: e.kind, text: e.text, enabled: e.enabled ?? true, items: strip(e.items) };
    if (e.kind === 'MenuItem') {
      if (e.action) actions.set(e.id, e.action);
      return { kind: e.kind, id: e.id, text: e.text, accelerator: e.accelerator ?? null, enabled: e.enabled ?? true };
    }
    return { kind: e.kind, item: e.item, text: e.text ?? null };
  });
}

// Builds the menu and makes it the application's menu, replacing the one before.
export async function setAppMenu(entries: MenuEntry[]): Promise<void> {
  actions.clear();
  const items = strip(entries);
  clickListener ??= shellListen<{ id: string }>(MENU_ITEM_CLICK, (e) => actions.get(e.payload.id)?.());
  await clickListener;
  const rid = await shellCall<number>('menu', 'new', { items });
  await shellCall('menu', 'set_as_app_menu', { rid });
}

export function resetMenuState() {
  actions.clear();
  clickListener = null;
}
