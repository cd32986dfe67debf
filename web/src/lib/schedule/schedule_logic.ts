// The programming calendar's rules: local day keys, snapping, moves and
// resizes on the timeline, overlaps, statistics, and the records the page makes
// for blocks and station programs.
//
//   const at = moveTarget({ ...drag, dx: 30, dy: 52 }, ctx);   // { date, startMinute }
//   overlappingIds(blocks);                                   // ids outlined in amber
import type { IconName } from '$lib/icons/icons';
import type { BlockSent, BlockTrigger, ProgramSent, RecurringRule, StationProgram } from '$lib/bridge/records';
export const DAY_MINUTES = 1440;
export const ROW_HEIGHT = 52;
export const LABEL_WIDTH = 88;
export const HEADER_HEIGHT = 44;
export const ZOOMS = [0.5, 1, 2, 4];
export const SNAPS = [1, 5, 15, 30];

const two = (n: number) => String(n).padStart(2, '0');
export const dayKey = (d: Date) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
export const minuteOfDay = (d: Date) => d.getHours() * 60 + d.getMinutes();
export const hhmm = (m: number) => `${two(Math.floor(m / 60) % 24)}:${two(m % 60)}`;
export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
export const snapTo = (v: number, snap: number) => Math.round(v / snap) * snap;

// The next multiple of five minutes at least five minutes ahead, at most 23:55.
export const nextFreeStart = (now: number) => Math.min(1435, Math.ceil((now + 5) / 5) * 5);

export function durationText(mins: number) {
  const h = Math.floor(mins / 60);
  const m = mins % 60;
  if (h && m) return `${h}h ${m}m`;
  return h ? `${h}h` : `${m}m`;
}

// The day keys of the month `month` falls in.
export function monthDays(month: Date) {
  const n = new Date(month.getFullYear(), month.getMonth() + 1, 0).getDate();
  return Array.from({ length: n }, (_, i) => dayKey(new Date(month.getFullYear(), month.getMonth(), i + 1)));
}

export function addDays(key: string, days: number) {
  const [y, m, d] = key.split('-').map(Number);
  return dayKey(new Date(y, m - 1, d + days));
}

export interface TimeCtx {
  today: string;
  now: number;
  ppm: number;
  snap: number;
  days: string[];
}

// Where a dragged block lands: snapped horizontally, whole rows vertically, never in the past.
export function moveTarget(b: { date: string; startMinute: number; durationMinutes: number; dx: number; dy: number }, c: TimeCtx) {
  let start = clamp(b.startMinute + snapTo(b.dx / c.ppm, c.snap), 0, DAY_MINUTES - b.durationMinutes);
  const rows = Math.round(b.dy / ROW_HEIGHT);
  const index = c.days.indexOf(b.date);
  let date = index < 0 ? b.date : c.days[clamp(index + rows, 0, c.days.length - 1)];
  if (date < c.today) date = c.today;
  if (date === c.today && start < c.now) start = c.now;
  return { date, startMinute: start };
}

export const resizeTarget = (b: { startMinute: number; durationMinutes: number; dx: number }, c: Pick<TimeCtx, 'ppm' | 'snap'>) =>
  clamp(b.durationMinutes + snapTo(b.dx / c.ppm, c.snap), c.snap, DAY_MINUTES - b.startMinute);

// A click on an empty part of a row: where the quick-add dialog opens.
export function clickTarget(date: string, x: number, c: TimeCtx) {
  let start = clamp(snapTo(x / c.ppm, c.snap), 0, 1439);
  let day = date;
  if (day < c.today) day = c.today;
  if (day === c.today && start < c.now) start = Math.min(1439, Math.ceil((c.now + 5) / 5) * 5);
  return { date: day, startMinute: Math.min(1435, start) };
}

// Where a program dragged from the bin would land, or null where it cannot.
export function programDropTarget(date: string | null, x: number, length: number, c: TimeCtx, readOnly = false) {
  if (!date || readOnly || date < c.today) return null;
  let start = clamp(snapTo(x / c.ppm, c.snap), 0, DAY_MINUTES - length);
  if (date === c.today && start < c.now) start = Math.min(DAY_MINUTES - length, Math.ceil(c.now / c.snap) * c.snap);
  return { date, startMinute: start };
}

export const canDrag = (b: BlockSent) => !b.locked && !b.lastExecutedAt;
export const canResize = (b: BlockSent) => b.blockType === 'live' && !b.locked;

// Blocks of one date whose intervals overlap; touching end to start does not count.
export function overlappingIds(blocks: BlockSent[]) {
  const ids = new Set<string>();
  const byDate = new Map<string, BlockSent[]>();
  for (const b of blocks) byDate.set(b.date, [...(byDate.get(b.date) ?? []), b]);
  for (const list of byDate.values())
    for (let i = 0; i < list.length; i++)
      for (let j = i + 1; j < list.length; j++) {
        const a = list[i];
        const b = list[j];
        if (a.startMinute < b.startMinute + b.durationMinutes && b.startMinute < a.startMinute + a.durationMinutes) {
          ids.add(a.id);
          ids.add(b.id);
        }
      }
  return ids;
}

const hours = (mins: number) => `${(mins / 60).toFixed(1)}h`;

export function scopeStats(blocks: BlockSent[], scope: 'today' | 'month', today: string, month: string) {
  const list = blocks.filter((b) => (scope === 'today' ? b.date === today : b.date.startsWith(month)));
  const sum = list.reduce((t, b) => t + b.durationMinutes, 0);
  const of = (type: string) => list.filter((b) => (type === 'file' ? b.blockType !== 'live' && b.blockType !== 'playlist' : b.blockType === type)).reduce((t, b) => t + b.durationMinutes, 0);
  const pct = (m: number) => (sum > 0 ? Math.round((m / sum) * 100) : 0);
  return {
    airtime: hours(sum),
    count: list.length,
    third: scope === 'today' ? { label: 'Free', value: hours(DAY_MINUTES - sum) } : { label: 'Active', value: `${new Set(list.map((b) => b.date)).size}d` },
    totalHours: (sum / 60).toFixed(1),
    ratio: { live: pct(of('live')), file: pct(of('file')), playlist: pct(of('playlist')) },
    empty: sum === 0
  };
}

export function dayOverview(blocks: BlockSent[], day: string) {
  const list = blocks.filter((b) => b.date === day).sort((a, b) => a.startMinute - b.startMinute);
  const sum = list.reduce((t, b) => t + b.durationMinutes, 0);
  return { list, count: list.length, scheduled: hours(sum), available: hours(DAY_MINUTES - sum) };
}

export const TYPE_RGB: Record<string, string> = { file: '59, 130, 246', playlist: '147, 51, 234', live: '239, 68, 68' };
export const typeRgb = (t: string) => TYPE_RGB[t] ?? TYPE_RGB.file;
export const TYPE_ICON: Record<string, IconName> = { file: 'music', playlist: 'list', live: 'radio' };

export interface QuickAddResult {
  type: string;
  label: string;
  startMinute: number;
  durationMinutes: number;
  date: string;
  path?: string;
  fileId?: string;
  playlistId?: string;
  artist?: string;
  color?: string;
  programId?: string;
  timezone: string;
  tzOffsetMinutes: number;
  interrupt: boolean;
  playMode: 'interrupt' | 'next';
}

export const pageTimeZone = () => Intl.DateTimeFormat().resolvedOptions().timeZone;
export const tzOffsetMinutes = (d: Date) => -d.getTimezoneOffset();

// Optional values that are absent stay absent in the stored record.
function compact<T extends Record<string, unknown>>(o: T): T {
  return Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined && v !== null && v !== '')) as T;
}

export function blockFromQuickAdd(r: QuickAddResult, nowMs: number): BlockSent {
  return compact({
    id: `blk-${nowMs}`,
    date: r.date,
    label: r.label,
    blockType: r.type,
    startMinute: r.startMinute,
    durationMinutes: r.durationMinutes,
    locked: false,
    path: r.path,
    fileId: r.fileId,
    playlistId: r.playlistId,
    artist: r.artist,
    timezone: r.timezone,
    tzOffsetMinutes: r.tzOffsetMinutes,
    interrupt: r.interrupt,
    playMode: r.playMode,
    color: r.color,
    programId: r.programId
  });
}

export const programLength = (p: StationProgram) => (p.default_duration_mins && p.default_duration_mins > 0 ? p.default_duration_mins : 60);

export function blockFromProgram(p: StationProgram, date: string, startMinute: number, now: Date): BlockSent {
  return compact({
    id: `blk-${now.getTime()}`,
    date,
    label: p.title,
    blockType: 'live',
    startMinute,
    durationMinutes: programLength(p),
    color: p.color || 'var(--color-primary)',
    programId: p.id,
    locked: false,
    artist: p.host_name,
    timezone: pageTimeZone(),
    tzOffsetMinutes: tzOffsetMinutes(now)
  });
}

// The details dialog's editing copies applied to a block.
export interface BlockRules {
  recurring: boolean;
  frequency: RecurringRule['frequency'];
  until: string;
  trigger: boolean;
  action: BlockTrigger['triggerType'];
  scriptId: string;
  condition: string;
}

export function rulesOf(b: BlockSent): BlockRules {
  return {
    recurring: !!b.recurring,
    frequency: b.recurring?.frequency ?? 'weekly',
    until: b.recurring?.until ?? '',
    trigger: !!b.trigger,
    action: b.trigger?.triggerType ?? 'playPlaylist',
    scriptId: b.trigger?.scriptId ?? '',
    condition: b.condition?.conditionType ?? 'always'
  };
}

export function applyRules(b: BlockSent, r: BlockRules): BlockSent {
  const { recurring: _recurring, trigger: _trigger, condition: _condition, ...rest } = b;
  const next: BlockSent = rest;
  if (r.recurring) next.recurring = r.until ? { frequency: r.frequency, until: r.until } : { frequency: r.frequency };
  if (r.trigger) next.trigger = r.scriptId ? { triggerType: r.action, scriptId: r.scriptId } : { triggerType: r.action };
  if (r.condition !== 'always') next.condition = { conditionType: r.condition };
  return next;
}

// Quick add: the start and date it opens with, and whether a choice lies in the past.
export function quickAddStart(date: string, start: number, end: number, today: string, now: number) {
  const s = (!date || date === today) && start < now ? nextFreeStart(now) : start;
  return { startMinute: s, durationMinutes: Math.max(1, end - start), date: date && date >= today ? date : today };
}
export const isPast = (date: string, start: number, today: string, now: number) => date < today || (date === today && start < now);

export function slugify(title: string) {
  return (
    title
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, '-')
      .replace(/^-+|-+$/g, '') || 'program'
  );
}

export interface ProgramForm {
  title: string;
  host: string;
  category: string;
  duration: number | string;
  description: string;
  autoRecord: boolean;
  artwork: string;
  color: string;
}

export function programRecord(f: ProgramForm, existing: StationProgram | null, now: Date): ProgramSent | string {
  const title = f.title.trim();
  if (!title) return 'Program title is required.';
  const n = Number(f.duration);
  const rec: ProgramSent = {
    id: existing?.id ?? `prog-${now.getTime()}`,
    title,
    slug: slugify(title),
    host_name: f.host.trim(),
    category: f.category.trim(),
    default_duration_mins: Number.isFinite(n) && n !== 0 ? n : 60,
    description: f.description.trim(),
    color: f.color,
    auto_record: f.autoRecord,
    created_at: existing?.created_at ?? now.toISOString(),
    updated_at: now.toISOString()
  };
  const art = f.artwork.trim();
  if (art) rec.artwork_url = art;
  return rec;
}

// "Load Deck" never replaces what is on air: it takes the idle deck, and asks
// first when that deck already holds a track.
export interface DeckView {
  path: string;
  playing: boolean;
}
export type LoadChoice = { deck: 'A' | 'B'; confirm: boolean } | { refuse: string };

export function loadDeckChoice(decks: Record<'A' | 'B', DeckView>): LoadChoice {
  const { A, B } = decks;
  if (A.playing && B.playing) return { refuse: 'Both decks are on air; wait for the transition to finish.' };
  if (A.playing) return { deck: 'B', confirm: !!B.path };
  if (B.playing) return { deck: 'A', confirm: !!A.path };
  if (!A.path) return { deck: 'A', confirm: false };
  if (!B.path) return { deck: 'B', confirm: false };
  return { deck: 'A', confirm: true };
}
