import { describe, expect, it } from 'vitest';
import type { OutputSent } from '$lib/bridge/records';
import { outputHealth } from '$lib/testing/records';
import { applyPresetKey, chosenCombination, deviceChoices, encoderLoad, genreChoices, litSegments, newOutputId, newOutputRecord } from './catalog';
import { endpointKey, rowState, rowStatusText, rowSummary, stripErrorPrefixes, translateOutputError, validateOutput, withoutBlankUser } from './rules';

const out = (o: Partial<OutputSent>): OutputSent => ({ id: 'o1', label: 'Main', output_type: 'icecast', enabled: true, ...o });
const ice = (o: Partial<OutputSent> = {}) => out({ host: 'radio.local', port: 8000, mount: '/live.mp3', ...o });

describe('validation before a save', () => {
  it.each([
    [{ host: '  ' }, 'Host address is required (e.g. stream.example.com).'],
    [{ port: undefined }, 'A valid port between 1 and 65535 is required (e.g. 8000).'],
    [{ port: 'abc' }, 'A valid port between 1 and 65535 is required (e.g. 8000).'],
    [{ port: 0 }, 'A valid port between 1 and 65535 is required (e.g. 8000).'],
    [{ port: 65536 }, 'A valid port between 1 and 65535 is required (e.g. 8000).'],
    [{ mount: '' }, 'Mount path is required (e.g. /live.mp3).'],
    [{ output_type: 'shoutcast', mount: '' }, 'Stream ID / Mount is required (e.g. 1).'],
    [{ output_type: 'shoutcast', mount: '1', stream_name: '' }, 'Stream Name is mandatory for Shoutcast (ICY protocol requires icy-name).']
  ])('%o gives "%s"', (o, message) => {
    expect(validateOutput(ice(o as Partial<OutputSent>), [])).toBe(message);
  });

  it('opens the metadata section for a Shoutcast output without a stream name', () => {
    let opened = false;
    validateOutput(ice({ output_type: 'shoutcast', mount: '1' }), [], { openMetadata: () => (opened = true) });
    expect(opened).toBe(true);
  });

  it('checks nothing on other types', () => {
    expect(validateOutput(out({ output_type: 'srt' }), [])).toBeNull();
  });

  it('refuses an enabled endpoint another enabled server output uses, ignoring case and the leading slash', () => {
    const other = ice({ id: 'o2', label: 'Backup', host: 'RADIO.local', port: undefined, mount: 'LIVE.mp3' });
    expect(validateOutput(ice(), [other])).toBe('Another enabled output ("Backup") already uses endpoint radio.local:8000/live.mp3.');
    expect(validateOutput(ice({ enabled: false }), [other])).toBeNull();
    expect(validateOutput(ice(), [{ ...other, enabled: false }])).toBeNull();
    expect(validateOutput(ice(), [{ ...other, label: '' }])).toContain('("LIVE.mp3")');
  });

  it.each([
    [ice(), 'radio.local:8000:/live.mp3'],
    [ice({ mount: 'live.mp3', host: 'Radio.Local ' }), 'radio.local:8000:/live.mp3'],
    [ice({ output_type: 'shoutcast', mount: '//1', port: 8010 }), 'radio.local:8010:1']
  ])('endpoint key of %o is %s', (o, key) => expect(endpointKey(o)).toBe(key));
});

describe('error translation', () => {
  const dev = out({ output_type: 'local_device', device_name: 'USB' });
  const srt = out({ output_type: 'srt', srt_host: '10.0.0.9', srt_port: 9100 });
  const rtp = out({ output_type: 'rtp' });
  const server = ice({ host: 'radio.local', port: 8010 });
  const rec = out({ output_type: 'wav_recorder' });
  const hls = out({ output_type: 'hls' });
  it.each([
    [dev, 'Output device not found', 'Audio output device "USB" not found or disconnected'],
    [dev, 'no default output device', 'No default system audio output device available'],
    [dev, 'could not enumerate output devices', 'Failed to access system audio hardware devices'],
    [dev, 'bad sample_rate', 'Device "USB" does not support the audio stream sample rate or channels'],
    [dev, 'DeviceNotAvailable', 'Audio output device "USB" is currently unavailable'],
    [dev, 'Access denied', 'Audio device access denied (Check system audio permissions)'],
    [dev, 'device busy', 'Audio device "USB" is in use by another application'],
    [dev, 'stream play error', 'Failed to start audio playback on "USB"'],
    [dev, '', 'Audio output device "USB" failed to start'],
    [out({ output_type: 'local_device' }), '', 'Audio output device failed to start (System default)'],
    [out({ output_type: 'local_device' }), 'device not found', 'Audio output device selected device not found or disconnected'],
    [rec, 'Permission denied (os error 13)', 'Cannot write recording file: Permission denied'],
    [rec, 'os error 2', 'Recording destination folder does not exist'],
    [rec, 'No space left on device', 'Not enough disk space to save recording'],
    [rec, 'Read-only file system', 'Destination folder is located on a read-only filesystem'],
    [out({ output_type: 'flac_recorder' }), 'FLAC init', 'FLAC encoder initialization failed'],
    [rec, 'WavWriter: bad', 'WAV writer failed to initialize audio file'],
    [out({ output_type: 'file' }), '', 'Failed to write recording file to destination'],
    [hls, 'permission denied', 'HLS output folder permission denied'],
    [hls, 'no such file or directory', 'HLS output directory does not exist'],
    [hls, 'disk full', 'Disk full: Cannot write HLS stream segments'],
    [hls, '', 'HLS stream generator failed to start'],
    [srt, 'bind failed', 'SRT listener port 9100 is already in use or cannot bind'],
    [srt, 'Connection refused (os error 111)', 'SRT destination unreachable at 10.0.0.9:9100 (Connection refused)'],
    [srt, 'timed out', 'SRT connection to 10.0.0.9:9100 timed out'],
    [srt, 'caller connection lost', 'SRT connection lost (Caller disconnected)'],
    [srt, 'bad passphrase', 'SRT handshake failed: Incorrect passphrase or encryption mismatch'],
    [srt, 'StreamID rejected', 'SRT Stream ID was rejected by receiver'],
    [out({ output_type: 'srt' }), '', 'SRT connection failed (Destination unreachable at 127.0.0.1:9000)'],
    [rtp, 'address already in use', 'RTP port 5004 is already in use or cannot bind'],
    [rtp, 'udp send failed', 'Failed to transmit RTP audio packets to 127.0.0.1:5004'],
    [rtp, 'No route to host', 'No route to host for RTP destination 127.0.0.1:5004'],
    [rtp, '', 'RTP transmission failed (Cannot send to 127.0.0.1:5004)'],
    [server, 'server rejected stream headers', 'Shoutcast rejected stream metadata (Check stream name, genre, and bitrate)'],
    [server, 'requires a non-empty stream name', 'Shoutcast requires a non-empty Stream Name (icy-name header)'],
    [server, 'actively refused', 'Server is down or not reachable at radio.local:8010 (Connection refused)'],
    [server, 'TimedOut', 'Connection to radio.local:8010 timed out (Server unresponsive)'],
    [server, 'failed to resolve', 'Cannot resolve host "radio.local" (DNS lookup failed)'],
    [server, 'HTTP 401', 'Authentication failed: Invalid password or username'],
    [server, '403 Forbidden', 'Access forbidden: Mount point in use or source unauthorized'],
    [server, 'HTTP 404', 'Mount point not found or invalid server path'],
    [server, 'closed connection without response', 'Server closed connection without response (Handshake rejected)'],
    [ice({ host: '', port: undefined }), '', 'Connection to streaming server localhost:8000 failed']
  ])('%#: %s', (o, raw, shown) => expect(translateOutputError(o, raw)).toBe(shown));

  it('strips the back end prefixes from a text no row matches', () => {
    expect(translateOutputError(server, "failed to start output 'o1':  [icecast] connect to radio.local:8010: connect to 1.2.3.4:8010: reset by peer")).toBe('reset by peer');
    expect(stripErrorPrefixes('  plain words ', 'x')).toBe('plain words');
  });
});

describe('row state', () => {
  it.each([
    [true, true, outputHealth({ id: 'o1', state: 'on_air' }), 'on_air'],
    [true, true, outputHealth({ id: 'o1', state: 'on_air', last_error: 'gone' }), 'failed'],
    [true, true, outputHealth({ id: 'o1', state: 'reconnecting' }), 'reconnecting'],
    [true, true, outputHealth({ id: 'o1', state: 'degraded' }), 'degraded'],
    [true, true, undefined, 'starting'],
    [false, false, outputHealth({ id: 'o1', state: 'starting' }), 'starting'],
    [true, false, outputHealth({ id: 'o1', state: 'on_air' }), 'stopped']
  ])('streaming %s live %s health %o is %s', (streaming, live, h, state) => expect(rowState(streaming, live, h)).toBe(state));

  it('reads retries and failures for the type', () => {
    expect(rowStatusText(out({}), 'reconnecting', true, outputHealth({ id: 'o1', state: 'reconnecting', retry_count: 0 }))).toBe('Reconnecting (1)');
    expect(rowStatusText(out({ output_type: 'wav_recorder' }), 'failed', true, undefined)).toBe('Recording Failed');
    expect(rowStatusText(out({ output_type: 'shoutcast', codec: 'opus' }), 'on_air', true, undefined)).toBe('Degraded');
    expect(rowStatusText(out({}), 'stopped', false, undefined)).toBe('Standby');
  });
});

describe('new outputs and the encoder load', () => {
  const enc = { encoder_type: 'opus', bitrate_kbps: 96 };
  it('gives a Shoutcast output MP3 even from an Opus preset', () => {
    const combo = chosenCombination('shoutcast', { codec: 'opus', bitrate_kbps: 64 }, enc);
    expect(newOutputRecord('shoutcast', combo, 'x')).toMatchObject({ codec: 'mp3', codec_bitrate_kbps: 64, mount: '1', stream_genre: 'Various', enabled: false });
  });

  it('takes the shared encoder without a preset, and sets the content type of Icecast', () => {
    expect(newOutputRecord('icecast', chosenCombination('icecast', null, enc), 'x')).toMatchObject({ codec: 'opus', content_type: 'audio/ogg', stream_bitrate_kbps: 96 });
    expect(newOutputRecord('local_device', chosenCombination('local_device', null, enc), 'x')).toEqual({ id: 'x', output_type: 'local_device', enabled: false, label: 'Local Device' });
  });

  it('makes ids from the time and six random characters', () => {
    expect(newOutputId(36 ** 3, () => 0.5)).toMatch(/^1000-[0-9a-z]{1,6}$/);
  });

  it('counts distinct pairs, with a candidate, and lights six segments at most', () => {
    const pairs = [32, 48, 64, 96, 128, 160, 192].map((k, i) => out({ id: `o${i}`, codec: 'mp3', codec_bitrate_kbps: k }));
    const load = encoderLoad(pairs);
    expect(load).toEqual({ count: 7, level: 'overloaded', label: 'Overloaded' });
    expect(litSegments(load.count).filter(Boolean)).toHaveLength(6);
    expect(encoderLoad(pairs.slice(0, 3)).level).toBe('ok');
    expect(encoderLoad(pairs.slice(0, 3), { codec: 'opus', bitrate_kbps: 64 }).level).toBe('high');
    expect(encoderLoad([...pairs.slice(0, 1), out({ output_type: 'local_device' })]).count).toBe(1);
  });

  it('swaps the extension with the codec', () => {
    expect(applyPresetKey(ice({ mount: '/live.mp3' }), 'opus:64')).toMatchObject({ mount: '/live.opus', content_type: 'audio/ogg', codec_bitrate_kbps: 64 });
    expect(applyPresetKey(out({ output_type: 'file', file_path: 'a.opus' }), 'mp3:128').file_path).toBe('a.mp3');
    expect(applyPresetKey(out({ output_type: 'hls', file_extension: 'mp3' }), 'opus:96').file_extension).toBe('opus');
    expect(applyPresetKey(out({ output_type: 'hls', file_extension: 'opus' }), 'mp3:128').file_extension).toBe('mp3');
    expect(applyPresetKey(out({ output_type: 'hls', file_extension: 'ogg' }), 'opus:96').file_extension).toBe('ogg');
  });

  it('offers a custom genre first', () => {
    expect(genreChoices('synthwave')[0]).toEqual({ value: 'synthwave', label: 'synthwave (Custom)' });
    expect(genreChoices('jazz')[0].value).toBe('Various / Eclectic');
    expect(genreChoices('').at(-1)).toEqual({ value: '__custom__', label: 'Custom Genre…' });
  });

  it('offers "System Default" (no device name) before the devices, the default one marked', () => {
    expect(deviceChoices([{ name: 'USB DAC' }, { name: 'Speakers', is_default: true }])).toEqual([
      { value: '', label: 'System Default' },
      { value: 'USB DAC', label: 'USB DAC' },
      { value: 'Speakers', label: 'Speakers (default)' }
    ]);
  });
});

describe('the Icecast source user', () => {
  it('sends a blank user as absent so the server default applies, and keeps a typed one', () => {
    expect(withoutBlankUser(ice({ username: '  ' })).username).toBeNull();
    expect(withoutBlankUser(ice({ username: 'dj' })).username).toBe('dj');
    expect(withoutBlankUser(out({ output_type: 'shoutcast', username: '' })).username).toBe('');
  });
});

describe('the row summary', () => {
  it.each([
    [ice(), ['radio.local:8000', '/live.mp3']],
    [ice({ mount: 'live.mp3' }), ['radio.local:8000', '/live.mp3']],
    [ice({ output_type: 'shoutcast', mount: '1', stream_name: 'Night' }), ['radio.local:8000', '/1', '• Night']]
  ])('shows the mount after one slash', (o, parts) => {
    expect(rowSummary(o)).toEqual(parts);
  });
});
