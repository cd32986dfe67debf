// A throwaway studio for the engine check: HOME and the XDG folders below one
// temporary folder, a few tagged audio files made with ffmpeg (one with a cover), and
// a stand-in for the desktop's folder opener, so that "show the folder" opens nothing.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface Studio {
  root: string;
  music: string;
  env: Record<string, string>;
  // Tagged tracks of the library, in title order.
  tracks: { path: string; title: string; secs: number }[];
  // A file with a cover picture; a short clip for the cart wall.
  covered: string;
  clip: string;
  remove(): void;
}

function ffmpeg(args: string[]) {
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
}

function tone(path: string, freq: number, secs: number, tags: Record<string, string>) {
  const meta = Object.entries(tags).flatMap(([k, v]) => ['-metadata', `${k}=${v}`]);
  ffmpeg(['-f', 'lavfi', '-i', `sine=f=${freq}:r=44100:d=${secs}`, '-ac', '2', ...meta, path]);
}

export function makeStudio(): Studio {
  const root = mkdtempSync(join(tmpdir(), 'velko-seam-'));
  const home = join(root, 'home');
  const music = join(home, 'Music', 'seam');
  const bin = join(root, 'bin');
  for (const dir of [music, join(root, 'data'), join(root, 'config'), join(root, 'cache'), bin]) mkdirSync(dir, { recursive: true });
  writeFileSync(join(bin, 'xdg-open'), '#!/bin/sh\nexit 0\n');
  chmodSync(join(bin, 'xdg-open'), 0o755);

  const tracks: { path: string; title: string; secs: number; freq: number; tags: Record<string, string> }[] = [
    { path: join(music, 'alpha.flac'), title: 'Alpha', secs: 12, freq: 440, tags: { artist: 'Seam Band', album: 'Checks', genre: 'Rock', date: '2001' } },
    { path: join(music, 'bravo.flac'), title: 'Bravo', secs: 10, freq: 550, tags: { artist: 'Seam Band', album: 'Checks', genre: 'Jazz', date: '1999' } },
    { path: join(music, 'charlie.flac'), title: 'Charlie', secs: 8, freq: 660, tags: { artist: 'Other Seam', genre: 'Rock' } }
  ];
  for (const t of tracks) tone(t.path, t.freq, t.secs, { title: t.title, ...t.tags });

  const picture = join(root, 'cover.png');
  ffmpeg(['-f', 'lavfi', '-i', 'color=c=red:s=16x16:d=1', '-frames:v', '1', picture]);
  const plain = join(root, 'plain.mp3');
  ffmpeg(['-f', 'lavfi', '-i', 'sine=f=330:r=44100:d=6', '-ac', '2', '-c:a', 'libmp3lame', '-b:a', '128k', plain]);
  const covered = join(music, 'delta.mp3');
  ffmpeg([
    '-i',
    plain,
    '-i',
    picture,
    '-map',
    '0:a',
    '-map',
    '1:v',
    '-c:a',
    'copy',
    '-c:v',
    'png',
    '-id3v2_version',
    '3',
    '-disposition:v',
    'attached_pic',
    '-metadata',
    'title=Delta',
    '-metadata',
    'artist=Seam Band',
    covered
  ]);
  const clip = join(root, 'jingle.wav');
  ffmpeg(['-f', 'lavfi', '-i', 'sine=f=880:r=44100:d=2', '-ac', '2', '-c:a', 'pcm_s16le', clip]);

  const env: Record<string, string> = {
    HOME: home,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}`
  };
  return {
    root,
    music,
    env,
    tracks: tracks.map(({ path, title, secs }) => ({ path, title, secs })),
    covered,
    clip,
    remove: () => rmSync(root, { recursive: true, force: true })
  };
}
