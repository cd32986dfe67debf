// The simulated back end's library, playlists, smart playlists and scripts, for
// browser tests of the preparation workspaces. It answers with the records the
// real commands answer (keys and shapes), keeps its state in memory and sends
// the scan events through `emit`.
//
//   const lib = new LibrarySim({ tracks: [...], scanFiles: ['/m/new.mp3'] }, (e, p) => sim.emit(e, p));
//   new SimBackend({ answers: { ...lib.answers() } });
import type { Answers, EventName, PayloadOf } from '$lib/bridge';
import type { AutomationScriptSummary, LibraryTrack, Playlist, PlaylistEntry, SmartPlaylist, StandbySource } from '$lib/bridge/records';
import { entry, libraryTrack, playlist as newPlaylist, smartPlaylist } from './records';

type Emit = <E extends EventName>(event: E, payload: PayloadOf<E>) => void;

export interface LibrarySimConfig {
  tracks?: Partial<LibraryTrack>[];
  // Files a scan "finds": each becomes a track, one progress event apart.
  scanFiles?: string[];
  missing?: string[];
  scripts?: AutomationScriptSummary[];
  playlists?: { name: string; entries: (Pick<PlaylistEntry, 'path' | 'title' | 'durationSecs'> & Partial<PlaylistEntry>)[] }[];
  // Smart playlists held from the start (fields over the defaults of a new one).
  smart?: Partial<SmartPlaylist>[];
}

const track = (id: number, t: Partial<LibraryTrack>): LibraryTrack => libraryTrack({ id, path: `/music/${id}.mp3`, title: `Track ${id}`, durationSecs: 180, ...t });

export class LibrarySim {
  tracks: LibraryTrack[];
  playlists: Playlist[] = [];
  smart: SmartPlaylist[] = [];
  standby: Omit<StandbySource, 'name'> | null = null;
  // Scan events sent and library reads answered, with the page's clock.
  timeline: { name: string; at: number }[] = [];
  // Commands that fail with the given text (set by a test).
  failures: Record<string, string> = {};
  private nextId: number;

  constructor(
    private readonly config: LibrarySimConfig,
    private readonly emit: Emit
  ) {
    this.tracks = (config.tracks ?? []).map((t, i) => track(i + 1, t));
    this.nextId = this.tracks.length + 1;
    const table = this.table();
    for (const p of config.playlists ?? []) {
      const made = table.create_playlist({ name: p.name, description: '', scope: 'local' }) as Playlist;
      made.entries = p.entries.map((e) => entry(e));
    }
    for (const s of config.smart ?? []) Object.assign(table.create_smart_playlist({ name: s.name ?? '', description: '' }) as SmartPlaylist, s);
  }

  private send<E extends EventName>(event: E, payload: PayloadOf<E>) {
    this.timeline.push({ name: event, at: performance.now() });
    this.emit(event, payload);
  }

  private playlist(id: unknown) {
    const p = this.playlists.find((x) => x.id === id);
    if (!p) throw `Playlist not found: ${id}`;
    return p;
  }

  private summary(p: Playlist) {
    const { entries, currentIndex: _c, shuffleOrder: _s, ...rest } = p;
    return { ...rest, isStandby: this.standby?.id === p.id, trackCount: entries.length, totalDurationSecs: entries.reduce((a, e) => a + e.durationSecs, 0) };
  }

  private scan() {
    const files = this.config.scanFiles ?? [];
    files.forEach((path, i) =>
      setTimeout(
        () => {
          if (!this.tracks.some((t) => t.path === path))
            this.tracks.push(
              track(this.nextId++, {
                path,
                title: path
                  .split('/')
                  .pop()!
                  .replace(/\.[^.]+$/, '')
              })
            );
          this.send('library-scan-progress', { scanned: i + 1, total: files.length, currentFile: path });
          if (i === files.length - 1) setTimeout(() => this.send('library-scan-complete', { folder: 'batch' }), 100);
        },
        150 * (i + 1)
      )
    );
    return null;
  }

  private sorted(sort: string | null | undefined) {
    const key = sort === 'artist' || sort === 'album' ? sort : sort === 'duration' ? 'durationSecs' : 'title';
    return [...this.tracks].sort((a, b) => (key === 'durationSecs' ? a.durationSecs - b.durationSecs : String(a[key] ?? '').localeCompare(String(b[key] ?? ''), undefined, { sensitivity: 'base' })));
  }

  private smartOf(id: unknown) {
    return this.smart.find((s) => s.id === id) ?? null;
  }

  answers(): Partial<Answers> {
    const table = this.table();
    return Object.fromEntries(
      Object.entries(table).map(([name, answer]) => [
        name,
        (args: never) => {
          if (this.failures[name]) throw this.failures[name];
          if (name.endsWith('smart_playlist')) this.timeline.push({ name, at: performance.now() });
          // The real bridge hands over JSON text: the page never shares the back end's objects.
          return JSON.parse(JSON.stringify((answer as (a: never) => unknown)(args) ?? null));
        }
      ])
    );
  }

  private table() {
    const table: Partial<Answers> = {
      get_library_tracks: ({ filter: f }) => {
        if (!f) throw 'missing field `filter`';
        this.timeline.push({ name: 'get_library_tracks', at: performance.now() });
        const q = typeof f.query === 'string' ? f.query.toLowerCase() : '';
        const rows = this.sorted(f.sort).filter((t) => !q || `${t.title} ${t.artist ?? ''} ${t.album ?? ''}`.toLowerCase().includes(q));
        const limit = Math.min(f.limit ?? 200, 1000);
        const offset = Number(f.offset ?? 0);
        return rows.slice(offset, offset + limit);
      },
      get_missing_library_tracks: () => this.config.missing ?? [],
      get_library_stats: () => ({ trackCount: this.tracks.length, totalDurationSecs: this.tracks.reduce((a, t) => a + t.durationSecs, 0), uniqueArtists: 0, uniqueAlbums: 0 }),
      get_library_genres: () => [...new Set(this.tracks.flatMap((t) => JSON.parse(t.genresJson) as string[]))].sort(),
      scan_folder: () => this.scan(),
      scan_paths: () => this.scan(),
      delete_track_from_library: (a) => {
        const before = this.tracks.length;
        this.tracks = this.tracks.filter((t) => t.path !== a.path);
        return this.tracks.length < before;
      },
      relocate_library_track: (a) => {
        const t = this.tracks.find((x) => x.path === a.oldPath);
        if (t) t.path = a.newPath;
        return !!t;
      },
      get_track_by_path: (a) => this.tracks.find((t) => t.path === a.path) ?? null,
      list_playlists: () => this.playlists.map((p) => this.summary(p)),
      get_playlist: (a) => {
        const p = this.playlists.find((x) => x.id === a.id);
        return p ? { ...p, isStandby: this.standby?.id === p.id } : null;
      },
      create_playlist: (a) => {
        const now = Date.now();
        const p = newPlaylist({ id: crypto.randomUUID(), name: a.name, description: a.description, scope: a.scope, createdAt: now, updatedAt: now });
        this.playlists.push(p);
        return p;
      },
      delete_playlist: (a) => {
        this.playlist(a.id);
        this.playlists = this.playlists.filter((p) => p.id !== a.id);
        return null;
      },
      add_tracks_to_playlist: (a) => {
        for (const e of a.entries)
          if (typeof e.path !== 'string' || typeof e.title !== 'string' || typeof e.durationSecs !== 'number' || typeof e.softScore !== 'number') throw 'missing field `softScore`';
        this.playlist(a.id).entries.push(...a.entries.map((e) => entry(e)));
        return true;
      },
      remove_track_from_playlist: (a) => {
        this.playlist(a.id).entries.splice(a.index, 1);
        return true;
      },
      reorder_playlist_tracks: (a) => {
        const e = this.playlist(a.id).entries;
        const [m] = e.splice(a.from, 1);
        e.splice(a.to, 0, m);
        return true;
      },
      set_playlist_mode: (a) => {
        this.playlist(a.id).mode = a.mode;
        return true;
      },
      set_playlist_loop_mode: (a) => {
        this.playlist(a.id).loopMode = a.mode;
        return true;
      },
      set_entry_crossfade: (a) => {
        const e = this.playlist(a.playlistId).entries[a.index];
        if (!e) throw 'Entry index out of range';
        e.crossfadeOverride = a.config ?? null;
        return true;
      },
      cache_playlist_track_cover_art: () => null,
      set_standby_source: (a) => {
        this.standby = { id: a.id, kind: a.kind };
        return true;
      },
      clear_standby_source: () => {
        this.standby = null;
        return true;
      },
      get_standby_source: () => {
        const s = this.standby;
        if (!s) return null;
        const name = s.kind === 'smart' ? this.smartOf(s.id)?.name : this.playlists.find((p) => p.id === s.id)?.name;
        return { ...s, name: name ?? '' };
      },
      list_smart_playlists: () => this.smart.map(({ ruleGroups: _r, behaviour: _b, ...s }) => ({ ...s, isStandby: this.standby?.id === s.id })),
      get_smart_playlist: (a) => {
        const s = this.smartOf(a.id);
        return s ? { ...s, isStandby: this.standby?.id === s.id } : null;
      },
      create_smart_playlist: (a) => {
        const s = smartPlaylist({ id: crypto.randomUUID(), name: a.name, description: a.description });
        this.smart.push(s);
        return s;
      },
      update_smart_playlist: (a) => {
        const s = this.smartOf(a.id);
        if (!s) throw `Smart playlist not found: ${a.id}`;
        Object.assign(s, a.payload);
        return true;
      },
      delete_smart_playlist: (a) => {
        this.smart = this.smart.filter((s) => s.id !== a.id);
        return null;
      },
      evaluate_smart_playlist: (a) => {
        const s = this.smartOf(a.id);
        if (!s) throw `Smart playlist not found: ${a.id}`;
        const cond = s.ruleGroups[0]?.conditions[0];
        const q = cond?.field === 'title' && cond.operator === 'contains' ? cond.value.toLowerCase() : '';
        return this.tracks
          .filter((t) => t.title.toLowerCase().includes(q))
          .map((t) => entry({ path: t.path, title: t.title, artist: t.artist, album: t.album, durationSecs: t.durationSecs, slotIndex: 1 }));
      },
      list_automation_scripts: () => this.config.scripts ?? [],
      preview_automation_script: () => ({
        success: true,
        error: null,
        previewTracks: this.tracks.slice(0, 2).map((t) => entry({ path: t.path, title: t.title, artist: t.artist, durationSecs: t.durationSecs })),
        logs: ['picked 2'],
        executionMs: 3
      })
    };
    return table as Required<Pick<Answers, keyof typeof table>>;
  }
}
