// What assistive technology sees of the running program, read over AT-SPI by the testkit's probe
// (host/platform/gtk/testkit/atspi_probe.cpp): the application's name and the object that has
// the keyboard focus, the page's objects included (WebKitGTK puts them under the application).
// The probe and the program meet on the accessibility bus of tools/with-session.sh's private
// D-Bus session, which D-Bus starts on demand.
//   const a11y = await atspiOf(desk);           // the program of desk.win
//   await a11y.until((a) => a.found, 'the program is on the accessibility bus');
//   await a11y.until(focusedIs('push button', 'Nein, zurück'), 'the focus is on "Nein, zurück"');
import { execFile, spawn } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';

import { repoRoot, until } from './desktop.mjs';

const run = promisify(execFile);
const out = process.env.KZV_OUT ?? path.join(repoRoot, 'out');
export const ATSPI_PROBE = path.join(out, 'host/platform/gtk/kzv-atspi-probe');

/**
 * AT-SPI's view of process `pid` now:
 * `{ pid, found, application, toolkit, any_focused, focused: { role, name, window } | null, visited }`
 * (`window`: the name of the top-level window the focused object is in),
 * `found` false (and nothing else) while the process has no application on the bus.
 * @param {number} pid
 * @param {NodeJS.ProcessEnv} [env]
 */
export async function readAtspi(pid, env = process.env) {
  const { stdout } = await run(ATSPI_PROBE, [String(pid)], { env, timeout: 30000 }).catch((e) => {
    throw new Error(`${ATSPI_PROBE} ${pid} failed: ${e.stdout || ''}${e.stderr || e.message}`);
  });
  return JSON.parse(stdout);
}

/** Polls `readAtspi(pid)` until `check` holds for the answer, which it returns; fails with the last one. */
export function untilAtspi(pid, check, what, { env = process.env, timeoutMs = 20000 } = {}) {
  return until(() => readAtspi(pid, env), check, what, timeoutMs);
}

/** A check for `untilAtspi`: the focused object has this role (AT-SPI's role name) and name. */
export const focusedIs = (role, name) => (a) => a.focused?.role === role && a.focused?.name === name;

/**
 * The program of the desktop's window (`desk.win`, from startDesktop's startProgram), by the
 * process id its window carries: `{ pid, read(), until(check, what, timeoutMs) }`.
 */
export async function atspiOf(desk) {
  const pid = Number(await desk.x.xdotool('getwindowpid', desk.win));
  return {
    pid,
    read: () => readAtspi(pid, desk.env),
    until: (check, what, timeoutMs) => untilAtspi(pid, check, what, { env: desk.env, timeoutMs }),
  };
}

/**
 * The focus events of the program of `desk.win` as a screen reader hears them, read by the
 * probe's `--follow` mode while it runs: `heard()` is the object of the last event (a control
 * that gained the focus, or a window that became active), which is what the screen reader
 * speaks; `mark()` and `since(mark)` give the events from a point on; `stop()` ends the probe.
 */
export async function followFocus(desk) {
  const pid = Number(await desk.x.xdotool('getwindowpid', desk.win));
  const child = spawn(ATSPI_PROBE, ['--follow', String(pid)], { env: desk.env, stdio: ['ignore', 'pipe', 'pipe'] });
  const events = [];
  let ready = false;
  let rest = '';
  let said = '';
  child.stderr.on('data', (c) => (said += c));
  child.stdout.on('data', (c) => {
    rest += c;
    for (let end = rest.indexOf('\n'); end >= 0; end = rest.indexOf('\n')) {
      const line = JSON.parse(rest.slice(0, end));
      rest = rest.slice(end + 1);
      if (line.ready) ready = true;
      else events.push(line);
    }
  });
  const exited = new Promise((r) => child.once('exit', r));
  await until(() => ready || child.exitCode !== null, Boolean, 'the probe follows the focus', 20000);
  if (!ready) throw new Error(`${ATSPI_PROBE} --follow ${pid} failed: ${said}`);
  return {
    heard: () => events.at(-1) ?? null,
    mark: () => events.length,
    since: (mark) => events.slice(mark),
    stop: async () => {
      child.kill();
      await exited;
    },
  };
}
