// Formats and rules shared by the recording and log panels.
//
//   elapsedText(3725);                 // "1h 02m 05s"
//   playoutDateBounds('2026-03-01', '2026-03-01');   // the whole local day
//   csvFileName('Local Studio', now);  // "playout_compliance_Local_Studio_2026-03-01.csv"
import type { AutomationLogEntry } from '$lib/bridge/records';

export function elapsedText(secs: number) {
  const s = Math.max(0, Math.floor(Number(secs) || 0));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}h ${String(m).padStart(2, '0')}m ${ss}s` : `${m}m ${ss}s`;
}

export function bytesText(bytes: number) {
  const b = Number(bytes) || 0;
  if (b <= 0) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  const i = Math.min(units.length - 1, Math.floor(Math.log(b) / Math.log(1024)));
  return `${Number((b / 1024 ** i).toFixed(2))} ${units[i]}`;
}

const two = (n: number) => String(n).padStart(2, '0');

export function stampText(stamp: string | null | undefined) {
  if (!stamp) return '—';
  const d = new Date(stamp);
  if (Number.isNaN(d.getTime())) return stamp;
  return `${d.toLocaleDateString()} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export function durationText(secs: number | null | undefined) {
  const s = Math.max(0, Math.round(Number(secs) || 0));
  return `${Math.floor(s / 60)}:${two(s % 60)}`;
}

// The chosen calendar days as time stamps: "From" at local midnight, "To" up to
// the last millisecond of that local day, so the whole day is included.
export function playoutDateBounds(from: string, to: string) {
  const local = (day: string, next: boolean) => {
    const [y, m, d] = day.split('-').map(Number);
    const t = new Date(y, m - 1, d + (next ? 1 : 0), 0, 0, 0, 0).getTime() - (next ? 1 : 0);
    return new Date(t).toISOString();
  };
  const out: { startDate?: string; endDate?: string } = {};
  if (/^\d{4}-\d{2}-\d{2}$/.test(from)) out.startDate = local(from, false);
  if (/^\d{4}-\d{2}-\d{2}$/.test(to)) out.endDate = local(to, true);
  return out;
}

export function csvFileName(station: string, now: Date) {
  const name = (station || 'studio').replace(/[^A-Za-z0-9_-]/g, '_');
  return `playout_compliance_${name}_${now.toISOString().slice(0, 10)}.csv`;
}

export function modeLabel(entry: { mode?: string | null; deck?: string | null }) {
  const raw = String(entry.mode ?? entry.deck ?? '');
  const v = raw.toLowerCase();
  if (!v) return { text: 'Auto-DJ', live: false };
  if (['live', 'live host', 'live_host', 'mic'].includes(v)) return { text: 'Live Host', live: true };
  if (v === 'a' || v === 'deck a') return { text: 'Deck A', live: false };
  if (v === 'b' || v === 'deck b') return { text: 'Deck B', live: false };
  if (v.includes('smart')) return { text: 'Smart Loop', live: false };
  if (v.includes('loop')) return { text: 'Loop', live: false };
  return { text: raw, live: false };
}

export const TRIGGER_LABELS: Record<string, string> = {
  manual: 'Manual Trigger',
  schedule: 'Scheduled Switch',
  source_change: 'Source Change',
  stream_start: 'Stream Start',
  stream_stop: 'Stream Stop',
  autodj: 'Auto-DJ Queue',
  fallback: 'Emergency Fallback'
};
export const ACTION_LABELS: Record<string, string> = {
  script: 'velko Script',
  run_script: 'Run Script',
  switch_source: 'Switch Source',
  play_file: 'Play File',
  play_playlist: 'Play Playlist',
  skip: 'Condition Skip',
  log: 'System Event Log'
};
export const TRIGGER_FILTERS: [string, string][] = [
  ['all', 'All Triggers'],
  ['schedule', 'Scheduled Switch'],
  ['source_change', 'Source Change'],
  ['stream_start', 'Stream Start'],
  ['stream_stop', 'Stream Stop'],
  ['manual', 'Manual Trigger'],
  ['autodj', 'Auto-DJ']
];

export function filterAutomation(list: AutomationLogEntry[], trigger: string, status: string, text: string) {
  const q = text.trim().toLowerCase();
  return list.filter(
    (e) =>
      (trigger === 'all' || e.trigger_type === trigger) &&
      (status === 'all' || (status === 'success') === !!e.success) &&
      (!q ||
        [e.result, e.trigger_type, e.action_type, e.rule_id].some((f) =>
          String(f ?? '')
            .toLowerCase()
            .includes(q)
        ))
  );
}
