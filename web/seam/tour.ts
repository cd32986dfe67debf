// A studio session that calls every command of the page's table on the real engine,
// with arguments of the kind the page sends, in an order that gives the answers
// something to say (a scanned library, a queue, playlists, outputs, pads, inputs),
// and hears every event the page listens to.
import { invoke, listen } from '../src/lib/bridge';
import type { BlockSent } from '../src/lib/bridge/records';
import type { Studio } from './fixtures';
import type { VelkoCmd } from './velko_cmd';

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

export async function tour(engine: VelkoCmd, studio: Studio): Promise<string[]> {
  const [alpha, bravo, charlie] = studio.tracks;
  const heardSince = () => engine.heard.length;
  // Sections run on when one fails, so that one fault does not hide the others.
  const failed: string[] = [];
  const step = async (what: string, run: () => Promise<void>) => {
    try {
      await run();
    } catch (e) {
      failed.push(`${what}: ${e instanceof Error ? e.message : String(e)}`);
    }
  };
  let stops: (() => void)[] = [];
  let id = '';
  let date = today();
  let now = new Date().toISOString();
  let since = 0;

  await step('Start-up, as the engine link runs it', async () => {
    await invoke('list_audio_devices');
    stops = [await listen('deck-state-changed', () => {}), await listen('meter-update', () => {}), await listen('library-scan-progress', () => {}), await listen('library-scan-complete', () => {})];
    await invoke('set_master_volume', { value: 0.8 });
    await invoke('set_mon_enabled', { enabled: false });
    await invoke('set_crossfader', { position: 0, curve: 1 });
    await invoke('set_deck_volume', { deck: 'A', value: 0.8 });
    await invoke('set_deck_volume', { deck: 'B', value: 0.8 });
    await invoke('queue_snapshot');
  });
  await step('The levels the engine kept from the last session', async () => {
    await invoke('get_session_state');
  });
  await step("Settings, with the keys the page keeps beside the engine's.", async () => {
    const settings = await invoke('get_settings');
    await invoke('save_settings', { s: { ...settings, crossfadeDurationMs: 3000, mic1Device: 'Monitor of VelkoSinkB', mic1Gain: 0.5 } });
    await invoke('get_settings');
  });
  await step('Devices and the cue output', async () => {
    await invoke('list_input_devices');
    await invoke('set_mon_device', { deviceId: 'VelkoSinkB' });
    await invoke('select_pfl_device', { deviceId: 'VelkoSinkB' });
    await invoke('set_pfl', { deck: 'A', enabled: true });
    await invoke('set_pfl', { deck: 'A', enabled: false });
  });
  await step('The library', async () => {
    since = heardSince();
    await invoke('scan_folder', { folderPath: studio.music });
    await engine.nextEvent('library-scan-complete', () => true, since);
    since = heardSince();
    await invoke('scan_paths', { paths: [studio.covered] });
    await engine.nextEvent('library-scan-complete', () => true, since);
    await invoke('get_library_tracks', { filter: { query: null, genre: null, sort: 'title', limit: 1000, offset: 0 } });
    await invoke('get_library_tracks', { filter: { query: 'Seam', genre: 'Rock', bpmMin: 0, bpmMax: 300, durationMin: 0, durationMax: 600, sort: 'artist', limit: 10, offset: 0 } });
    await invoke('get_library_tracks', { filter: {} });
    await invoke('search_library', { query: 'Alpha' });
    await invoke('get_track_by_path', { path: alpha.path });
    await invoke('get_track_by_path', { path: `${studio.music}/nothing-here.flac` });
    await invoke('get_library_stats');
    await invoke('get_library_genres');
    await invoke('get_file_metadata', { path: studio.covered });
    await invoke('get_cover_art', { path: studio.covered });
    const peaks = await invoke('generate_waveform', { filePath: alpha.path, numBuckets: 200 });
    await invoke('set_library_track_waveform', { path: alpha.path, peaks });
  });
  await step('A track that went away, then found again at its new place; one taken out', async () => {
    const moved = `${studio.music}/charlie-moved.flac`;
    const { renameSync } = await import('node:fs');
    renameSync(charlie.path, moved);
    await invoke('get_missing_library_tracks');
    await invoke('relocate_library_track', { oldPath: charlie.path, newPath: moved });
    await invoke('delete_track_from_library', { path: moved });
    renameSync(moved, charlie.path);
    since = heardSince();
    await invoke('scan_paths', { paths: [charlie.path] });
    await engine.nextEvent('library-scan-complete', () => true, since);
  });
  await step('The decks', async () => {
    since = heardSince();
    await invoke('load_track', { deck: 'A', path: alpha.path, autoPlay: false });
    await engine.nextEvent('deck-state-changed', (p) => (p as { deck: string; track_path: string }).deck === 'A' && (p as { track_path: string }).track_path === alpha.path, since);
    await invoke('play_deck', { deck: 'A' });
    await engine.nextEvent('meter-update', (p) => Object.values(p as Record<string, number>).some((v) => typeof v === 'number' && v > 0));
    await invoke('seek_deck', { deck: 'A', positionSecs: 2 });
    await invoke('get_deck_state', { deck: 'A' });
    await invoke('pause_deck', { deck: 'A' });
    await invoke('stop_deck', { deck: 'A' });
    await invoke('unload_deck', { deck: 'A' });
  });
  await step('The play queue', async () => {
    await listen('queue-changed', () => {});
    since = heardSince();
    await invoke('queue_push', {
      entry: {
        path: alpha.path,
        title: alpha.title,
        artist: 'Seam Band',
        album: 'Checks',
        durationSecs: alpha.secs,
        bpm: 120,
        cueInSecs: 0.5,
        cueOutSecs: 11,
        crossfadeOverride: { overlapMs: 2000, curve: 1 },
        coverArt: null,
        musicalKey: '8A',
        energy: 5,
        loudnessLufs: -14,
        softScore: 0,
        slotIndex: null
      }
    });
    await engine.nextEvent('queue-changed', () => true, since);
    await invoke('queue_push', { entry: { path: bravo.path, title: bravo.title, artist: null, album: null, durationSecs: bravo.secs, bpm: null, softScore: 0 } });
    await invoke('queue_push', { entry: { path: charlie.path, title: charlie.title, durationSecs: charlie.secs, softScore: 0 } });
    await invoke('queue_snapshot');
    await invoke('queue_reorder', { from: 0, to: 2 });
    await invoke('queue_remove', { index: 1 });
    await invoke('queue_snapshot');
    await invoke('queue_load_next', { deck: 'B', autoPlay: false });
    await invoke('queue_clear');
    await invoke('queue_load_next', { deck: 'B' });
    await invoke('unload_deck', { deck: 'B' });
  });
  await step('Regular playlists', async () => {
    const list = await invoke('create_playlist', { name: 'Seam Morning', description: 'checks', scope: 'local' });
    id = list.id;
    await invoke('add_tracks_to_playlist', {
      id,
      entries: [
        { path: alpha.path, title: alpha.title, artist: 'Seam Band', album: 'Checks', durationSecs: alpha.secs, musicalKey: '8A', bpm: 120, softScore: 0 },
        { path: studio.covered, title: 'Delta', durationSecs: 6, softScore: 0 },
        { path: bravo.path, title: bravo.title, durationSecs: bravo.secs, softScore: 0 }
      ]
    });
    await invoke('set_entry_crossfade', { playlistId: id, index: 0, config: { overlapMs: 2500, curve: 1 } });
    await invoke('set_entry_crossfade', { playlistId: id, index: 2, config: null });
    await invoke('cache_playlist_track_cover_art', { id, path: studio.covered });
    await invoke('set_playlist_mode', { id, mode: 'shuffle' });
    await invoke('set_playlist_loop_mode', { id, mode: 'playlist' });
    await invoke('reorder_playlist_tracks', { id, from: 0, to: 1 });
    await invoke('list_playlists');
    await invoke('get_playlist', { id });
    await invoke('remove_track_from_playlist', { id, index: 2 });
    await invoke('set_standby_source', { id, kind: 'playlist' });
    await invoke('get_standby_source');
    await invoke('clear_standby_source');
    await invoke('set_gapless_config', { config: { preDecodeAheadMs: 5000, overlapMs: 0, curve: 1 } });
    const copy = await invoke('create_playlist', { name: 'Seam Copy', description: '', scope: 'local' });
    await invoke('delete_playlist', { id: copy.id });
  });
  await step('The segue preview on the cue output', async () => {
    await invoke('preview_segue_on_pfl', { outgoingPath: alpha.path, outgoingStartSecs: 8, incomingPath: bravo.path, incomingDelaySecs: 2 });
    await invoke('stop_pfl_preview');
  });
  await step('Smart playlists', async () => {
    const smart = await invoke('create_smart_playlist', { name: 'Seam Rock', description: 'rock only' });
    const smartId = smart.id;
    await invoke('update_smart_playlist', {
      id: smartId,
      payload: {
        name: 'Seam Rock',
        description: 'rock only',
        ruleMode: 'rules',
        ruleGroups: [
          {
            logic: 'and',
            count: 5,
            conditions: [
              { field: 'genres', operator: 'contains', value: 'Rock', mode: 'hard', weight: 1 },
              { field: 'year', operator: 'between', value: '1990', value2: '2010', mode: 'soft', weight: 2 }
            ]
          }
        ],
        scriptId: null,
        behaviour: { trackRepeatMins: 60, artistRepeatMins: 30, preferHarmonic: true },
        fallbackId: null
      }
    });
    await invoke('list_smart_playlists');
    await invoke('get_smart_playlist', { id: smartId });
    const pool = await invoke('evaluate_smart_playlist', { id: smartId });
    await invoke('evaluate_smart_playlist_filtered', { id: smartId });
    await invoke('get_next_harmonic_track', { currentKey: '8A', pool });
    await invoke('set_standby_source', { id: smartId, kind: 'smart' });
    await invoke('get_standby_source');
    await invoke('clear_standby_source');
    const doomed = await invoke('create_smart_playlist', { name: 'Seam Gone', description: '' });
    await invoke('delete_smart_playlist', { id: doomed.id });
  });
  await step("Scripts (one stored through the engine's own command: the page only lists them).", async () => {
    await engine.call('create_automation_script', { name: 'Seam Script', description: 'two tracks', source: 'tracks = library.all().limit(2)\nplaylist.set(tracks)' }, false);
    await invoke('list_automation_scripts');
    await invoke('preview_automation_script', { source: 'tracks = library.all().shuffle().limit(2)\nplaylist.set(tracks)', targetPlaylistId: id });
    await invoke('preview_automation_script', { source: 'tracks = library.all().shuffle().limit(2)\nplaylist.set(tracks)', targetPlaylistId: null });
    await invoke('preview_automation_script', { source: 'this is not a script (', targetPlaylistId: id });
  });
  await step("The schedule and the station's programs.", async () => {
    date = today();
    const block: BlockSent = {
      id: 'seam-block-1',
      date,
      label: 'Seam Hour',
      blockType: 'file',
      startMinute: 1430,
      durationMinutes: 5,
      color: '#336699',
      locked: false,
      path: alpha.path,
      artist: 'Seam Band',
      timezone: 'UTC',
      tzOffsetMinutes: 0,
      interrupt: false,
      playMode: 'queue',
      fileId: 'seam-file-1',
      playlistId: null,
      lastExecutedAt: null,
      recurring: { frequency: 'weekly', daysOfWeek: [1, 3], dayOfMonth: null, until: '2099-01-01' },
      trigger: { triggerType: 'playQueue', scriptId: null, delaySecs: 0 },
      condition: { conditionType: 'always' },
      programId: 'seam-show'
    };
    await invoke('add_schedule_block', { block });
    await invoke('list_schedule_blocks', { startDate: null, endDate: null });
    await invoke('list_schedule_blocks', { startDate: date, endDate: date });
    await invoke('update_schedule_block', { block: { ...block, label: 'Seam Hour Two', locked: true } });
    await invoke('add_schedule_block', { block: { id: 'seam-block-2', date, label: 'Gone', blockType: 'playlist', startMinute: 10, durationMinutes: 30, locked: false, playlistId: id } });
    await invoke('delete_schedule_block', { id: 'seam-block-2' });
    // Daily blocks without an end make an unbounded listing too large for one answer: it is cut.
    const dailies = ['seam-daily-1', 'seam-daily-2', 'seam-daily-3', 'seam-daily-4'];
    for (const daily of dailies)
      await invoke('add_schedule_block', {
        block: {
          id: daily,
          date,
          label: 'Every Day',
          blockType: 'playlist',
          startMinute: 10,
          durationMinutes: 30,
          locked: false,
          playlistId: id,
          recurring: { frequency: 'daily', daysOfWeek: [], dayOfMonth: null, until: null }
        }
      });
    const listing = await invoke('list_schedule_blocks', { startDate: null, endDate: null });
    if (Array.isArray(listing)) throw new Error('an unbounded listing of daily blocks came back whole');
    for (const daily of dailies) await invoke('delete_schedule_block', { id: daily });
    now = new Date().toISOString();
    const program = {
      id: 'seam-show',
      title: 'Seam Show',
      slug: 'seam-show',
      description: 'the check',
      host_name: 'Seam Host',
      artwork_url: 'https://example.invalid/art.png',
      category: 'Talk',
      color: '#884422',
      default_duration_mins: 60,
      auto_record: false,
      created_at: now,
      updated_at: now
    };
    await invoke('save_program', { program });
    await invoke('save_program', { program: { id: 'seam-gone', title: 'Gone', slug: 'gone' } });
    await invoke('list_programs');
    await invoke('delete_program', { id: 'seam-gone' });
  });
  await step('Recording and the logs', async () => {
    await invoke('start_program_recording', { programId: 'seam-show', title: 'Seam Show', hostName: 'Seam Host', subtitle: 'the topic', artworkUrl: null });
    await invoke('get_master_recorder_status');
    await invoke('stop_program_recording');
    await invoke('append_playout_log', {
      id: 'seam-row-1',
      timestampUtc: now,
      title: alpha.title,
      artist: 'Seam Band',
      album: 'Checks',
      durationSecs: alpha.secs,
      deck: 'A',
      path: alpha.path,
      playedAtUnixSecs: Math.floor(Date.now() / 1000)
    });
    await invoke('get_playout_log', { stationId: 'local', limit: 200 });
    await invoke('get_playout_log', { stationId: 'local', limit: 200, query: 'Alpha', startDate: `${date}T00:00:00Z`, endDate: `${date}T23:59:59Z` });
    await invoke('export_playout_log_csv', { stationId: 'local', startDate: `${date}T00:00:00Z`, endDate: `${date}T23:59:59Z` });
    await invoke('clear_playout_log', { stationId: 'local' });
    await engine.call('append_automation_log', { ruleId: 'seam-rule', triggerType: 'manual', actionType: 'play', result: 'done', success: true }, false);
    await invoke('get_automation_log', { stationId: 'local', limit: 150 });
    await invoke('clear_automation_log', { stationId: 'local' });
  });
  await step('Outputs: a recorder that runs, and a stream whose server is not there', async () => {
    const config = {
      encoder: { encoder_type: 'mp3', bitrate_kbps: 128, quality: 3, bits_per_sample: 16, bit_depth: 16 },
      outputs: [
        { id: 'seam-wav', output_type: 'wav_recorder', label: 'Seam WAV', enabled: true, output_dir: `${studio.root}/recordings`, wav_bit_depth: 16 },
        {
          id: 'seam-ice',
          output_type: 'icecast',
          label: 'Seam Icecast',
          enabled: true,
          host: '127.0.0.1',
          port: 9,
          mount: '/seam.mp3',
          username: 'source',
          password: 'seam',
          content_type: 'audio/mpeg',
          stream_name: 'Seam',
          stream_description: 'check',
          stream_genre: 'Various',
          stream_bitrate_kbps: 128,
          stream_public: false,
          codec: 'mp3',
          codec_bitrate_kbps: 128
        },
        // Outputs of the other kinds, off: their keys travel with the configuration.
        { id: 'seam-file', output_type: 'file', label: 'Seam File', enabled: false, file_path: `${studio.root}/recordings/seam.mp3`, codec: 'mp3', codec_bitrate_kbps: 128 },
        {
          id: 'seam-hls',
          output_type: 'hls',
          label: 'Seam HLS',
          enabled: false,
          output_dir: `${studio.root}/hls`,
          base_url: 'http://127.0.0.1/hls',
          segment_secs: 6,
          max_segments: 5,
          file_extension: 'mp3'
        },
        { id: 'seam-rtp', output_type: 'rtp', label: 'Seam RTP', enabled: false, rtp_host: '127.0.0.1', rtp_port: 5004, rtp_payload_type: 96 },
        { id: 'seam-srt', output_type: 'srt', label: 'Seam SRT', enabled: false, srt_mode: 'caller', srt_host: '127.0.0.1', srt_port: 9000, srt_passphrase: null, srt_latency_ms: 120 },
        { id: 'seam-dev', output_type: 'local_device', label: 'Seam Device', enabled: false, device_name: 'VelkoSinkB' }
      ],
      webhook_url: null
    };
    await invoke('configure_broadcast', { config });
    await invoke('get_broadcast_config');
    await invoke('start_broadcast');
    await engine.until(
      () => invoke('get_broadcast_status'),
      (s) => (s as { outputs: { last_error?: unknown }[] }).outputs.some((o) => o.last_error),
      'a failed stream'
    );
    await invoke('stop_broadcast_output', { outputId: 'seam-ice' });
    await invoke('start_broadcast_output', { outputId: 'seam-ice' });
    await invoke('stop_broadcast');
  });
  await step('The cart wall', async () => {
    await invoke('get_soundboard_banks');
    const bankId = await invoke('create_cart_bank', { name: 'Bank 2' });
    if (!bankId) throw new Error('create_cart_bank made no bank');
    const pad = {
      id: 'seam-pad-1',
      bankId,
      title: 'Jingle',
      filePath: studio.clip,
      durationSecs: 2,
      colorHex: '#ff0000',
      category: 'jingle',
      keyboardShortcut: 'F1',
      fadeInMs: 0,
      fadeOutMs: 0,
      isLoop: false,
      gain: 1,
      sortOrder: 0
    };
    await invoke('create_cart_pad', { pad });
    await invoke('update_cart_pad', { pad: { ...pad, title: 'Jingle Two' } });
    await invoke('get_soundboard_bank_pads', { bankId });
    await invoke('trigger_pad', { padId: pad.id });
    await invoke('stop_pad', { padId: pad.id });
    await invoke('set_pad_loop', { padId: pad.id, looping: true });
    await invoke('set_pad_fadein', { padId: pad.id, ms: 100 });
    await invoke('set_pad_fadeout', { padId: pad.id, ms: 200 });
    await invoke('set_soundboard_volume', { gain: 0.7 });
    await invoke('delete_cart_pad', { padId: pad.id });
    await invoke('delete_cart_bank', { bankId });
  });
  await step('Live inputs: a device that opens, a stream that cannot', async () => {
    await listen('mic-state-changed', () => {});
    await invoke('save_mic_slot', { slot: { slotKey: 'mic1', label: 'Guest', slotType: 'microphone', deviceName: 'Monitor of VelkoSinkB', url: null, gain: 0.8, sortOrder: 0 } });
    await invoke('save_mic_slot', { slot: { slotKey: 'mic2', label: 'Remote', slotType: 'stream', url: 'http://127.0.0.1:9/none.mp3', gain: 0.6, sortOrder: 1 } });
    await invoke('list_mic_slots');
    since = heardSince();
    await invoke('open_mic', { slotId: 'mic1', deviceName: 'Monitor of VelkoSinkB' });
    await engine.nextEvent('mic-state-changed', () => true, since);
    await invoke('set_mic_gain', { slotId: 'mic1', value: 0.5 });
    await invoke('get_mic_dsp_enabled', { slotId: 'mic1' });
    await invoke('load_mic_dsp_preset', { slotId: 'mic1', presetName: 'broadcast_voice' });
    await invoke('get_mic_dsp_snapshot', { slotId: 'mic1' });
    await invoke('add_mic_dsp_processor', { slotId: 'mic1', id: 'noise_gate' });
    await invoke('mic_dsp_set_param', { slotId: 'mic1', index: 0, key: 'threshold', value: -40 });
    await invoke('mic_dsp_move_processor', { slotId: 'mic1', from: 0, to: 1 });
    await invoke('mic_dsp_remove_processor', { slotId: 'mic1', index: 1 });
    await invoke('set_mic_dsp_enabled', { slotId: 'mic1', enabled: false });
    await invoke('close_mic', { slotId: 'mic1' });
    since = heardSince();
    await invoke('open_mic', { slotId: 'mic2', deviceName: 'http://127.0.0.1:9/none.mp3' });
    await engine.nextEvent('mic-state-changed', (p) => JSON.stringify(p).includes('error'), since);
    await invoke('close_mic', { slotId: 'mic2' });
    await invoke('delete_mic_slot', { slotKey: 'mic2' });
  });
  await step('The master chain', async () => {
    await invoke('get_dsp_enabled');
    await invoke('set_dsp_enabled', { enabled: true });
    await invoke('add_dsp_processor', { id: 'compressor' });
    await invoke('add_dsp_processor', { id: 'limiter' });
    await invoke('get_dsp_snapshot');
    await invoke('dsp_set_param', { index: 0, key: 'threshold', value: -18 });
    await invoke('dsp_move_processor', { from: 0, to: 1 });
    await invoke('dsp_remove_processor', { index: 1 });
  });
  await step('MIDI (names only: the studio has no MIDI input)', async () => {
    await invoke('list_midi_ports');
    await invoke('open_midi_port', { name: 'Seam Port' });
    await invoke('get_open_midi_ports');
    await invoke('close_midi_port', { name: 'Seam Port' });
    const mapping = await invoke('add_midi_mapping', { source: { channel: 1, msg_type: 'cc', number: 7 }, target: { type: 'deck_volume', value: 'A' } });
    await invoke('add_midi_mapping', { source: { channel: 2, msg_type: 'note', number: 60 }, target: { type: 'dsp_param', value: { index: 0, key: 'threshold' } } });
    await invoke('add_midi_mapping', { source: { channel: 3, msg_type: 'cc', number: 1 }, target: { type: 'master_volume' } });
    await invoke('get_midi_mappings');
    await invoke('remove_midi_mapping', { id: mapping.id });
    await invoke('start_midi_learn');
    await invoke('stop_midi_learn');
  });
  await step("The shell's folder and the names the page calls that nothing serves.", async () => {
    await invoke('open_recordings_folder');
    await invoke('load_script').catch(() => null);
    await invoke('save_script', { json: '[]' }).catch(() => null);
    await invoke('restart_app');
  });
  // Last, as it leaves the studio without its database: the data folder removed under
  // the running studio is told once, and the next write is refused.
  await step('Storage gone under the studio', async () => {
    const { rmSync } = await import('node:fs');
    const { join } = await import('node:path');
    await listen('storage-failed', () => {});
    since = heardSince();
    rmSync(join(studio.root, 'data'), { recursive: true, force: true });
    const refused = await invoke('queue_push', { entry: { path: alpha.path, title: alpha.title, durationSecs: alpha.secs, softScore: 0 } }).then(
      () => false,
      () => true
    );
    if (!refused) throw new Error('a queue push after the data folder was removed answered success');
    await engine.nextEvent('storage-failed', () => true, since);
  });
  for (const stop of stops) stop();
  return failed;
}
