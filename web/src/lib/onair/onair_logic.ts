// The on-air tools' arithmetic: the segment timer's length and countdown text, the
// studio clock's hands and segment arc, the program session's elapsed time and the
// scheduled show, and the script pages.
//
//   segmentLength('75', '')           // 3600 (the minutes field reads "60")
//   countdownText(65_000)             // "01:05"
import type { StationProgram } from '$lib/bridge/records';

export const MAX_MINUTES = 60;
export const MAX_SECONDS = 59;

// A typed field above its maximum reads the maximum.
export function capField(text: string, max: number): string {
  const n = Number(text);
  return text !== '' && Number.isFinite(n) && n > max ? String(max) : text;
}

const whole = (text: string) => {
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) && n > 0 ? n : 0;
};

export function segmentLength(minutes: string, seconds: string): number {
  return Math.min(3600, Math.min(MAX_MINUTES, whole(minutes)) * 60 + Math.min(MAX_SECONDS, whole(seconds)));
}

export function stepField(text: string, delta: number, max: number): string {
  return String(Math.min(max, Math.max(0, whole(text) + delta)));
}

const two = (n: number) => String(n).padStart(2, '0');

export function countdownText(remainingMs: number): string {
  const ms = Math.max(0, remainingMs);
  return `${two(Math.floor(ms / 60000))}:${two(Math.floor((ms % 60000) / 1000))}`;
}

export const URGENT_MS = 10_000;
export const EXPIRED_CLEAR_MS = 1200;

export function handAngles(d: Date) {
  const h = d.getHours();
  const m = d.getMinutes();
  const s = d.getSeconds();
  return { hour: (((h % 12) + m / 60) / 12) * 360, minute: ((m + s / 60) / 60) * 360, second: (s / 60) * 360 };
}

// A point on the 200-unit face: 0 degrees up, clockwise.
export function facePoint(angle: number, radius: number) {
  const r = (angle * Math.PI) / 180;
  return { x: 100 + Math.sin(r) * radius, y: 100 - Math.cos(r) * radius };
}

// The arc from the minute hand to the segment's end; only for segments of 5 minutes or more.
export function segmentArc(now: Date, startMs: number | null, lengthSecs: number, remainingMs: number): string | null {
  if (startMs === null || lengthSecs < 300 || remainingMs <= 0) return null;
  const start = new Date(startMs);
  const from = handAngles(now).minute;
  const to = ((start.getMinutes() + start.getSeconds() / 60 + lengthSecs / 60) / 60) * 360;
  const sweep = (((to - from) % 360) + 360) % 360;
  const a = facePoint(from, 90);
  const b = facePoint(from + sweep, 90);
  return `M ${a.x.toFixed(2)} ${a.y.toFixed(2)} A 90 90 0 ${sweep > 180 ? 1 : 0} 1 ${b.x.toFixed(2)} ${b.y.toFixed(2)}`;
}

export function elapsedText(secs: number): string {
  const s = Math.max(0, Math.floor(secs));
  const h = Math.floor(s / 3600);
  const rest = `${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
  return h > 0 ? `${two(h)}:${rest}` : rest;
}

// The session on air: copied from the chosen program, with the topic and the start.
export interface ProgramSession {
  program_id: string;
  title: string;
  host_name: string;
  category: string;
  color: string;
  artwork_url: string;
  subtitle: string;
  started_at: string;
}

// A program as the session dialog holds it: the engine's record, read with either key spelling.
type Held = 'host_name' | 'category' | 'color' | 'artwork_url' | 'default_duration_mins' | 'auto_record';
export type SessionProgram = Pick<StationProgram, 'id' | 'title'> & { [K in Held]?: StationProgram[K] | null };

// Programs may arrive with either key spelling.
export function programOf(raw: Record<string, unknown>): SessionProgram {
  const pick = (a: string, b: string) => (raw[a] ?? raw[b]) as never;
  return {
    id: String(raw.id),
    title: String(raw.title ?? ''),
    host_name: pick('host_name', 'hostName'),
    category: pick('category', 'category'),
    color: pick('color', 'color'),
    artwork_url: pick('artwork_url', 'artworkUrl'),
    default_duration_mins: pick('default_duration_mins', 'defaultDurationMins'),
    auto_record: pick('auto_record', 'autoRecord')
  };
}

export const localDate = (d: Date) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;

// The program of the first block of today that covers this minute, when it is known.
export function scheduledProgram(blocks: Record<string, unknown>[], programs: SessionProgram[], now: Date): SessionProgram | null {
  const today = localDate(now);
  const minute = now.getHours() * 60 + now.getMinutes();
  const block = blocks.find((b) => {
    const start = Number(b.startMinute ?? b.start_minute);
    const length = Number(b.durationMinutes ?? b.duration_minutes);
    return b.date === today && start <= minute && minute < start + length;
  });
  const id = block ? (block.programId ?? block.program_id) : null;
  return id ? (programs.find((p) => p.id === id) ?? null) : null;
}

export interface ScriptPage {
  id: string;
  name: string;
  content: string;
}

export const firstPage = (): ScriptPage[] => [{ id: '1', name: 'Page 1', content: '' }];

// The stored pages, or one empty page when there are none or they cannot be read.
export function parsePages(text: unknown): ScriptPage[] {
  try {
    const pages = typeof text === 'string' ? JSON.parse(text) : null;
    if (!Array.isArray(pages) || pages.length === 0) return firstPage();
    return pages.map((p, i) => ({ id: String(p?.id ?? i + 1), name: String(p?.name ?? `Page ${i + 1}`), content: String(p?.content ?? '') }));
  } catch {
    return firstPage();
  }
}

export function addPage(pages: ScriptPage[], nowMs: number): ScriptPage[] {
  return [...pages, { id: String(nowMs), name: `Page ${pages.length + 1}`, content: '' }];
}

// Deletes a page while more than one exists; the current index stays within the pages.
export function deletePage(pages: ScriptPage[], index: number, current: number): { pages: ScriptPage[]; current: number } {
  if (pages.length <= 1) return { pages, current };
  const next = pages.filter((_, i) => i !== index);
  return { pages: next, current: Math.min(current, next.length - 1) };
}
