// Operations on the window the page lives in ("main").
import { shellCall, shellListen } from './core';

const call = <T = void>(op: string, args: Record<string, unknown> = {}) => shellCall<T>('window', op, args);

export const startDragging = () => call('start_dragging');
export const maximize = () => call('maximize');
export const unmaximize = () => call('unmaximize');
export const toggleMaximize = () => call('internal_toggle_maximize');
export const isMaximized = () => call<boolean>('is_maximized');
export const isFullscreen = () => call<boolean>('is_fullscreen');
export const setFullscreen = (fullscreen: boolean) => call('set_fullscreen', { value: fullscreen });
export const innerSize = () => call<{ width: number; height: number }>('inner_size');
export const title = () => call<string>('title');
// What GTK draws around the page (the menu bar) follows the page's theme; null: the system's.
export const setTheme = (theme: 'dark' | 'light' | null) => call('set_theme', { value: theme });

export interface DragDropEvent {
  type: 'over' | 'drop' | 'leave';
  position: { x: number; y: number };
  paths: string[];
  // The dropped paths that the file system holds as folders.
  folders?: string[];
}

export const DRAG_DROP_EVENT = 'window-drag-drop';

// Files dragged over and dropped on the window, with their local paths on "drop".
export function onDragDropEvent(handler: (e: { payload: DragDropEvent }) => void): Promise<() => void> {
  return shellListen<DragDropEvent>(DRAG_DROP_EVENT, handler);
}
