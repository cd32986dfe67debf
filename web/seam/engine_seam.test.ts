// The page's command and event table (src/lib/bridge/commands.ts) against the real
// engine: velko-cmd over a throwaway studio, driven through the page's own typed
// `invoke`. A name, an argument key or a key of an answer or payload that one side
// renames fails here until the other side follows.
//
//   VELKO_CMD=build/velko-cmd npx vitest run --config vitest.seam.config.ts   (scripts/checks/page-seam.sh)
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync } from 'node:fs';
import { setTransport } from '../src/lib/bridge';
import { commands, engineEvents, uncalledCommands, unheardEvents, type CommandName } from '../src/lib/bridge/commands';
import type { RecordShape, Shape } from '../src/lib/bridge/shape';
import { conform, Coverage, recordsIn, uncovered, type Problems } from './conform';
import { makeStudio, type Studio } from './fixtures';
import { engineCommandNames } from './names';
import { keyPaths, probeArgs, probeKey } from './probe';
import { tour } from './tour';
import { VelkoCmd } from './velko_cmd';

// What a session on this machine cannot make the engine send, each with the reason.
const UNSEEN: Record<string, string> = {
  // Nothing sends on the learn channel (the studio has no MIDI input): the event never comes.
  MidiEvent: 'no MIDI input exists, so "midi_learn_result" never fires',
  // The session runs as root with a library it can write: every folder can be entered
  // and every scan is stored. The harness library tests make both happen.
  'ScanComplete.foldersLeftOut': 'root enters every folder, so no scan leaves one out',
  'ScanComplete.error': 'the library of the session stores every scan'
};
const NEVER_HEARD = new Set<string>(['midi_learn_result']);
// Optional keys that a record's other keys make required (the probe leaves them in).
const OPTIONAL_BY_KIND: Record<string, string> = {
  'MidiTarget.value': 'every target but master_volume and crossfader names its pad, deck or slot'
};

const table = commands as unknown as Record<CommandName, { args: RecordShape; answer: Shape; served: boolean }>;
const names = Object.keys(table) as CommandName[];

let studio: Studio;
let engine: VelkoCmd;
let failed: string[] = [];

beforeAll(async () => {
  const binary = process.env.VELKO_CMD;
  if (!binary || !existsSync(binary)) throw new Error(`VELKO_CMD must name the built velko-cmd (got ${binary ?? 'nothing'})`);
  studio = makeStudio();
  engine = VelkoCmd.start(binary, studio.env);
  setTransport(engine);
  failed = await tour(engine, studio);
});

afterAll(async () => {
  if (engine && (await Promise.race([engine.quit(), new Promise((r) => setTimeout(() => r('late'), 30_000))])) === 'late') engine.kill();
  studio?.remove();
});

const report = (problems: Problems) => expect(problems, `\n${problems.join('\n')}\n`).toEqual([]);

describe('the page and the engine agree', () => {
  it('on a whole studio session: every step of it runs', () => report(failed));

  it('on the command names, in both directions', () => {
    const engineNames = new Set(engineCommandNames());
    const served = names.filter((n) => table[n].served);
    const unserved = names.filter((n) => !table[n].served);
    const uncalled = new Set<string>(uncalledCommands);
    const problems: Problems = [];
    for (const n of served) if (!engineNames.has(n)) problems.push(`${n}: the page calls it, the engine has no such command`);
    for (const n of unserved) if (engineNames.has(n)) problems.push(`${n}: the table says nothing serves it, the engine now does`);
    for (const n of uncalled) if (!engineNames.has(n)) problems.push(`${n}: listed as never called, the engine has no such command`);
    for (const n of uncalled) if (n in table) problems.push(`${n}: both in the table and listed as never called`);
    for (const n of engineNames) if (!(n in table) && !uncalled.has(n)) problems.push(`${n}: the engine serves it, the table neither types it nor lists it as never called`);
    for (const n of unserved) {
      const tried = engine.exchanges.find((e) => e.name === n);
      if (!tried || tried.ok || tried.value !== `Command ${n} not found`) problems.push(`${n}: the engine did not answer "Command ${n} not found" (${JSON.stringify(tried?.value)})`);
    }
    report(problems);
  });

  it('on every answer: the keys and kinds of what the engine sends', () => {
    const problems: Problems = [];
    const coverage = new Coverage();
    for (const n of names.filter((x) => table[x].served)) {
      const calls = engine.exchanges.filter((e) => e.name === n);
      const answered = calls.filter((e) => e.ok);
      for (const e of calls) if (!e.ok && String(e.value).startsWith('invalid args `')) problems.push(`${n}: the engine refused the arguments the page sends: ${e.value}`);
      if (answered.length === 0) problems.push(`${n}: the session never had an answer (${calls.map((c) => JSON.stringify(c.value)).join('; ') || 'not called'})`);
      answered.forEach((e, i) => conform(table[n].answer, e.value, `${n} answer #${i + 1}`, problems, coverage));
    }
    problems.push(
      ...uncovered(
        names.map((n) => [table[n].answer, `${n} answer`]),
        coverage,
        UNSEEN
      )
    );
    report(problems);
  });

  it('on every event the page hears, and the engine sends no event the table does not know', () => {
    const problems: Problems = [];
    const coverage = new Coverage();
    const known = engineEvents as Record<string, Shape>;
    for (const h of engine.heard) {
      if ((unheardEvents as readonly string[]).includes(h.event)) continue;
      if (!(h.event in known)) {
        problems.push(`"${h.event}": the engine sends it, the table does not know it`);
        continue;
      }
      conform(known[h.event], h.payload, `"${h.event}" payload`, problems, coverage);
    }
    for (const name of Object.keys(known)) if (!NEVER_HEARD.has(name) && !engine.heard.some((h) => h.event === name)) problems.push(`"${name}": the session never heard it`);
    problems.push(
      ...uncovered(
        Object.entries(known).map(([name, shape]) => [shape, `"${name}" payload`]),
        coverage,
        UNSEEN
      )
    );
    report(problems);
  });

  it('on every argument key: the engine reads each key the page sends, as required or optional as the table says', async () => {
    const problems: Problems = [];
    const done = new Set<string>();
    for (const n of names.filter((x) => table[x].served)) {
      const shape = table[n].args;
      // The session's calls that the engine took: every key given once is probed.
      const accepted = engine.exchanges.filter((e) => e.name === n && !(typeof e.value === 'string' && e.value.startsWith('invalid args `')));
      for (const call of accepted) if (keyPaths(shape, call.args).some((p) => !done.has(probeKey(n, p)))) await probeArgs(engine, n, shape, call.args, problems, done, OPTIONAL_BY_KIND);
    }
    // Every declared key was sent once: each command's own keys, each key of every record inside.
    for (const n of names.filter((x) => table[x].served)) {
      const shape = table[n].args;
      for (const key of Object.keys(shape.fields)) if (!done.has(`${n}:${key}`)) problems.push(`${n} argument ${key}: the session never sent it, so it went unchecked`);
      for (const [record, where] of recordsIn(shape, n)) {
        if (record === shape) continue;
        for (const key of Object.keys(record.fields)) if (!done.has(`${record.name}.${key}`)) problems.push(`${where} argument: ${record.name}.${key} was never sent, so it went unchecked`);
      }
    }
    report(problems);
  });
});
