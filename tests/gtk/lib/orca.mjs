// The Orca screen reader on the test desktop, heard through its debug log: no speech server runs,
// and Orca writes every string it would speak as a "SPEECH OUTPUT" line. Orca finds the program
// on the accessibility bus of tools/with-session.sh's private D-Bus session.
//   const orca = await startOrca(desk);         // ready: Orca listens to the desktop's events
//   const mark = orca.mark();
//   await x.key('Tab');
//   await orca.heard(mark, (said) => said.some((s) => s.includes('Allgemein')), 'the menu is spoken');
//   orca.since(mark);                            // ['Allgemein push button', ...]
//   await orca.stop();
// `orca --replace` ends every other Orca of this user: one Orca test runs at a time.
import { spawn } from 'node:child_process';
import { closeSync, fstatSync, openSync, readSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { StringDecoder } from 'node:string_decoder';

import { sleep } from './desktop.mjs';

// The log's lines start with a time; a line that continues the one before is indented instead.
const ENTRY = /^\d\d:\d\d:\d\d\.\d{6} - /;
// What follows the spoken string: the voice's name and its settings, or nothing.
const SPEECH = /^SPEECH OUTPUT: '([\s\S]*)'(?: voice=\w+)? ?(?:\{[\s\S]*\}|None)?$/;

/** The strings spoken in the debug log `text`, in order. */
export function spokenIn(text) {
  const entries = [];
  for (const line of text.split('\n')) {
    if (ENTRY.test(line)) entries.push(line.replace(ENTRY, ''));
    else if (entries.length > 0) entries[entries.length - 1] += `\n${line.trimStart()}`;
  }
  return entries.map((e) => SPEECH.exec(e)?.[1]).filter((s) => s !== undefined);
}

/**
 * Orca's settings as a fresh installation writes them, with no speech server, no braille display
 * and no sounds, and without Orca's navigation by letters: on WebKitGTK, Orca 43 ignores the
 * focus landing in a text field when the field's caret event comes first (as it does after Tab),
 * keeps presenting the control before it, and then takes the letters typed into the field as its
 * own commands ("e": the next entry). Its customizations (which Orca loads as a module) send
 * every spoken string to `log`, line by line, so that the log is whole whenever it is read.
 */
async function writePrefs(dir, log) {
  await mkdir(dir, { recursive: true });
  const settings = {
    general: { enableBraille: false, enableSound: false, speechServerFactory: null, structuralNavigationEnabled: false },
    profiles: { default: { profile: ['Default', 'default'] } },
    pronunciations: {},
    keybindings: {},
  };
  await writeFile(path.join(dir, 'user-settings.conf'), JSON.stringify(settings, null, 4));
  await writeFile(
    path.join(dir, 'orca-customizations.py'),
    [
      'import orca.debug, orca.settings',
      'orca.settings.speechServerFactory = None',
      'orca.settings.speechFactoryModules = []',
      'orca.debug.debugLevel = orca.debug.LEVEL_INFO',
      `orca.debug.debugFile = open(${JSON.stringify(log)}, "w", buffering=1)`,
      '',
    ].join('\n'),
  );
}

/**
 * Starts Orca for the desktop `desk` (its display, private home and session bus) and waits until
 * it listens to the desktop's events. Answers `{ log, pid, all, mark, since, heard, stop }`.
 */
export async function startOrca(desk, { timeoutMs = 30000 } = {}) {
  const prefs = path.join(desk.env.HOME, '.local/share/orca');
  const log = path.join(desk.root, 'orca-debug.log');
  await writePrefs(prefs, log);
  await writeFile(log, '');
  const child = spawn('orca', ['--replace', '--user-prefs', prefs], { env: desk.env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (c) => (output += c));
  child.stderr.on('data', (c) => (output += c));
  const ended = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
  let exit = null;
  ended.then((e) => (exit = e));

  // The log as far as Orca has written it, read on from where the last look ended: it grows
  // by megabytes over a walk.
  const fd = openSync(log, 'r');
  const decoder = new StringDecoder('utf8');
  let text = '';
  let offset = 0;
  let closed = false;
  const read = () => {
    if (closed) return text;
    const size = fstatSync(fd).size;
    if (size > offset) {
      const chunk = Buffer.alloc(size - offset);
      offset += readSync(fd, chunk, 0, chunk.length, offset);
      text += decoder.write(chunk);
    }
    return text;
  };
  const all = () => spokenIn(read());
  // Ready once Orca has greeted and runs its event loop: it logs that it starts the registry.
  const end = Date.now() + timeoutMs;
  while (!read().includes('ORCA: Starting registry')) {
    if (exit || Date.now() > end) {
      child.kill('SIGKILL');
      closeSync(fd);
      closed = true;
      throw new Error(`Orca did not start (${JSON.stringify(exit)}): ${output}\n${text.split('\n').slice(-20).join('\n')}`);
    }
    await sleep(100);
  }

  const orca = {
    log,
    pid: child.pid,
    /** Everything spoken since Orca started. */
    all,
    /** A point in Orca's speech (a place in its log): what it says from now on is `since(mark)`. */
    mark: () => read().length,
    /** The strings spoken since `mark`, in order. */
    since: (mark) => spokenIn(read().slice(mark)),
    /**
     * Waits until what was spoken since `mark` passes `check` (given the strings) and answers
     * them; fails after `timeoutMs` with what was spoken.
     */
    heard: async (mark, check, what, timeoutMs = 10000) => {
      const stop = Date.now() + timeoutMs;
      for (;;) {
        if (exit) throw new Error(`Orca ended (${JSON.stringify(exit)}) while waiting: ${what}`);
        const said = orca.since(mark);
        if (check(said)) return said;
        if (Date.now() > stop) {
          const error = new Error(`${what}: Orca said ${JSON.stringify(said)}`);
          error.said = said;
          throw error;
        }
        await sleep(100);
      }
    },
    /** Ends Orca (however far it got), first asking it to, then by force. */
    stop: async () => {
      if (!exit) {
        child.kill('SIGTERM');
        if (!(await Promise.race([ended, sleep(5000).then(() => null)]))) child.kill('SIGKILL');
      }
      const how = await ended;
      read();
      closeSync(fd);
      closed = true;
      return how;
    },
  };
  return orca;
}
