// Bundled into a script that runs before the page: puts the simulated back end
// behind the bridge and moves its time with the browser's clock.
import { SimBackend } from '../src/lib/testing/sim_backend';
import { backOfficeAnswers, type BackOfficeSeed } from '../src/lib/testing/back_office_answers';
import { simPanelAnswers } from '../src/lib/testing/sim_panels';

import type { SimTrack } from '../src/lib/testing/sim_backend';
import type { CommandAnswers } from '../src/lib/bridge/commands';
import type { EntrySent, SessionState } from '../src/lib/bridge/records';
import type { FakeAnswers } from '../src/lib/testing/fake_engine';
import { LibrarySim, type LibrarySimConfig } from '../src/lib/testing/library_sim';
import { libraryTrack } from '../src/lib/testing/records';

// What a browser test sets as window.__VELKO_FAKE_CONFIG__ before the page loads.
export interface FakeConfig {
  tracks?: Record<string, SimTrack>;
  // What the native open dialog answers.
  pick?: string[] | null;
  // Commands answered with a fixed value (by name).
  fixed?: Partial<CommandAnswers>;
  // The library, playlists and scripts of the preparation workspaces.
  library?: LibrarySimConfig;
  // What the engine brought back from its last run: the play queue and the mixer levels.
  queue?: EntrySent[];
  session?: SessionState;
  backOffice?: BackOfficeSeed;
  panels?: Parameters<typeof simPanelAnswers>[0];
}

const config = (window as unknown as { __VELKO_FAKE_CONFIG__?: FakeConfig }).__VELKO_FAKE_CONFIG__ ?? {};
const tracks = config.tracks ?? {};
const library = new LibrarySim(config.library ?? {}, (event, payload) => sim.emit(event, payload));
function simulations(): FakeAnswers {
  const seeds = config;
  const parts = [
    { seeded: seeds.panels !== undefined, answers: simPanelAnswers(seeds.panels, (event, payload) => sim.emit(event, payload)) },
    { seeded: seeds.backOffice !== undefined, answers: backOfficeAnswers(seeds.backOffice) },
    { seeded: seeds.library !== undefined, answers: library.answers() }
  ];
  return Object.assign({}, ...parts.filter((p) => !p.seeded).map((p) => p.answers), ...parts.filter((p) => p.seeded).map((p) => p.answers));
}
const sim = new SimBackend({
  tracks,
  queue: config.queue,
  session: config.session,
  answers: {
    // The library, back-office and side-panel simulations answer a few of the same commands
    // (the library's tracks, programs, blocks): the one a test seeds answers them.
    ...simulations(),
    'plugin:dialog|open': () => config.pick ?? null,
    get_track_by_path: (a) => {
      const t = tracks[a.path];
      return t ? libraryTrack({ path: a.path, title: t.title ?? '', artist: t.artist ?? null, durationSecs: t.duration }) : null;
    },
    get_file_metadata: () => null,
    get_cover_art: () => null,
    ...Object.fromEntries(Object.entries(config.fixed ?? {}).map(([name, value]) => [name, () => value]))
  }
});
window.__VELKO_TEST_TRANSPORT__ = sim;
(window as unknown as { __fake: SimBackend }).__fake = sim;
(window as unknown as { __library: LibrarySim }).__library = library;
let last = performance.now();
setInterval(() => {
  const now = performance.now();
  sim.tick(now - last);
  last = now;
}, 33);
