// Operations on the window the page lives in ("main").
import { shellCall } from './core';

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
