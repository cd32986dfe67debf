// Bundled into a script that runs before the page: puts the simulated back end
// behind the bridge and moves its time with the browser's clock.
import { SimBackend } from '../src/lib/testing/sim_backend';
import { simPanelAnswers } from '../src/lib/testing/sim_panels';

import type { SimTrack } from '../src/lib/testing/sim_backend';

interface FakeConfig {
  tracks?: Record<string, SimTrack>;
  // What the native open dialog answers.
  pick?: string[] | null;
  // Commands answered with a fixed value (by name).
  fixed?: Record<string, unknown>;
}

const config = (window as unknown as { __VELKO_FAKE_CONFIG__?: FakeConfig }).__VELKO_FAKE_CONFIG__ ?? {};
const tracks = config.tracks ?? {};
const sim = new SimBackend({
  tracks,
  answers: {
    'plugin:dialog|open': () => config.pick ?? null,
    get_track_by_path: (a) => {
      const t = tracks[String(a.path)];
      return t ? { title: t.title ?? null, artist: t.artist ?? null, durationSecs: t.duration } : null;
    },
    get_file_metadata: () => null,
    get_cover_art: () => null,
    ...simPanelAnswers((config as { panels?: Parameters<typeof simPanelAnswers>[0] }).panels),
    ...Object.fromEntries(Object.entries(config.fixed ?? {}).map(([name, value]) => [name, () => value]))
  }
});
window.__VELKO_TEST_TRANSPORT__ = sim;
(window as unknown as { __fake: SimBackend }).__fake = sim;
let last = performance.now();
setInterval(() => {
  const now = performance.now();
  sim.tick(now - last);
  last = now;
}, 33);
