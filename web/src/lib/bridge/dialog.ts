// The native file and message dialogs.
import { shellCall } from './core';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

// null when cancelled; one absolute path, or a list of them when `multiple` is set.
export function open(options: OpenOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenOptions): Promise<string | null>;
export function open(options: OpenOptions = {}): Promise<string | string[] | null> {
  return shellCall('dialog', 'open', { options });
}

export function save(options: Omit<OpenOptions, 'multiple' | 'directory'> = {}): Promise<string | null> {
  return shellCall('dialog', 'save', { options });
}

export type MessageKind = 'info' | 'warning' | 'error';

export function message(text: string, options: { title?: string; kind?: MessageKind } = {}): Promise<void> {
  return shellCall('dialog', 'message', { message: text, title: options.title ?? null, kind: options.kind ?? 'info' });
}
