// The GTK program on a private desktop, the way an editor meets it: Xvfb with openbox, the seeded
// stand-ins on their fixed ports, a private home, the program started by WebKitGTK's WebDriver
// (which only reads the page), and a person's hands through xdotool. Every picture goes to
// tests/artifacts/ under the test's own prefix.
//   const desk = await startDesktop({ prefix: 'gtk-road' });
//   await desk.startProgram(path.join(desk.root, 'exit-1'));
//   await desk.press(withText('button', 'Einloggen'));
//   await desk.shot('login');
//   await desk.stop();
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { CONTENT_SERVER_PORT, RELEASE_SERVER_PORT, startContentServer, startReleaseServer } from '../../servers/launch.mjs';
import { startDriver, withText } from './webdriver.mjs';
import { hands, startDisplay } from './x.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
const out = process.env.KZV_OUT ?? path.join(repoRoot, 'out');
export const PROGRAM = path.join(out, 'host/platform/gtk/kzv-local');
export const SHOT = path.join(out, 'host/platform/gtk/kzv-gtk-shot');
export const DRAG_SOURCE = path.join(out, 'host/platform/gtk/kzv-gtk-drag-source');
export const ARTIFACTS = path.join(repoRoot, 'tests/artifacts');
export const IDENTIFIER = 'com.veltranedb.kelvaro.desktop';
export const WINDOW = '^VeltraneDB Kelvaro$';
export const SCREEN = { width: 1280, height: 1024 };

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Waits until `probe` answers something that passes `check`, or fails with the last answer. */
export async function until(probe, check, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (check(value)) return value;
    if (Date.now() > end) assert.fail(`${what}: last seen ${JSON.stringify(value)}`);
    await sleep(100);
  }
}

/**
 * The steps of a road: each runs only while the steps before it held, and a failing step leaves a
 * picture of the screen (of `desk()`, the desktop once it is started). `step.report()` prints how
 * long each step took.
 */
export function stepper(desk) {
  let broken = false;
  const timings = [];
  const step = (name, fn) =>
    test(name, async (t) => {
      if (broken) return t.skip('an earlier step failed');
      const started = Date.now();
      try {
        await fn();
      } catch (e) {
        broken = true;
        await desk()?.shot(`failed-${name.split(' ')[0]}`, { page: false }).catch(() => {});
        throw e;
      } finally {
        timings.push([name, Date.now() - started]);
      }
    });
  step.report = () => {
    for (const [name, ms] of timings) console.log(`# ${(ms / 1000).toFixed(1).padStart(6)} s  ${name}`);
  };
  return step;
}

/** The display, the stand-ins and a private home; `prefix` names this test's pictures. */
export async function startDesktop({ prefix }) {
  await mkdir(ARTIFACTS, { recursive: true });
  // Pictures of an earlier run would be mistaken for this one's.
  for (const f of await readdir(ARTIFACTS)) if (f.startsWith(`${prefix}-`)) await rm(path.join(ARTIFACTS, f));
  const root = await mkdtemp(path.join(os.tmpdir(), `kzv-${prefix}-`));
  for (const d of ['home', 'config', 'data', 'cache']) await mkdir(path.join(root, d));
  const screen = await startDisplay(SCREEN);
  const env = {
    ...process.env,
    DISPLAY: screen.display,
    HOME: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    GDK_BACKEND: 'x11',
  };
  delete env.WAYLAND_DISPLAY;
  const x = hands(screen.display, { shotProgram: SHOT });
  const content = await startContentServer({ port: CONTENT_SERVER_PORT });
  const release = await startReleaseServer({ port: RELEASE_SERVER_PORT });
  // Left over from an earlier run of the same session.
  await promisify(execFile)('secret-tool', ['clear', 'application', IDENTIFIER, 'name', 'api-key'], { env }).catch(() => {});

  let shots = 0;

  const desk = {
    root,
    env,
    x,
    content,
    release,
    /** The WebDriver session, the driver and the program's X window while a program runs. */
    wd: undefined,
    driver: undefined,
    win: undefined,

    /**
     * A picture of the whole screen as tests/artifacts/<prefix>-NN-<name>.png; answers its path.
     * The web view paints a while after the page has changed: a picture is kept once two taken
     * in a row agree (or after a few seconds of a screen that keeps moving, such as a spinner).
     */
    shot: async (name, { page = true } = {}) => {
      shots += 1;
      const file = path.join(ARTIFACTS, `${prefix}-${String(shots).padStart(2, '0')}-${name}.png`);
      const next = `${file}.next.png`;
      // Two animation frames: the page's last change has gone into a frame the view has drawn.
      // (A page that is gone leaves only the screen to wait for.)
      if (page && desk.wd) {
        await desk.wd.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))).catch(() => {});
      }
      let last = null;
      for (let i = 0; i < 12; i++) {
        await sleep(250);
        await x.shot(next);
        const now = await readFile(next);
        if (last && now.equals(last)) break;
        last = now;
      }
      await rename(next, file);
      return file;
    },

    /** The program started by the driver, with `exitFile` receiving its exit code. */
    startProgram: async (exitFile, extraEnv = {}) => {
      desk.driver = await startDriver({ env: { ...env, ...extraEnv, KZV_ROAD_PROGRAM: PROGRAM, KZV_ROAD_EXIT: exitFile } });
      desk.wd = await desk.driver.session(path.join(here, 'record-exit.sh'));
      desk.win = await x.window(WINDOW);
    },
    exitCode: (file) =>
      until(() => readFile(file, 'utf8').then((t) => t.trim(), () => ''), (t) => t !== '', 'the program ends', 20000).then(Number),
    endSession: async () => {
      await desk.wd?.delete();
      await desk.driver?.stop();
      desk.wd = undefined;
      desk.driver = undefined;
    },

    /**
     * The screen point at the middle of `el`, once the pointer there would hit it: scrolled into
     * the window with the mouse wheel, over the part in view of the box that scrolls it, and
     * sideways over a table that is wider than the window. Page points are CSS pixels, which the
     * web view zooms by the desktop's text scale; the window's width over the page's tells by how much.
     */
    pointOf: async (el) => {
      const { wd } = desk;
      let pointer;
      for (let i = 0; i < 80; i++) {
        const seen = await wd.exec((e) => {
          const r = e.getBoundingClientRect();
          const cx = r.x + r.width / 2, cy = r.y + r.height / 2;
          const hit = document.elementFromPoint(cx, cy);
          if (hit && (e === hit || e.contains(hit))) return { hit: true, x: cx, y: cy, view: innerWidth };
          // The nearest box that scrolls sideways and cuts the element off.
          for (let p = e.parentElement; p; p = p.parentElement) {
            const b = p.getBoundingClientRect();
            const style = getComputedStyle(p);
            if (p.scrollWidth > p.clientWidth && /auto|scroll/.test(style.overflowX) && (cx < b.left || cx > b.right)) {
              const y = Math.min(Math.max(b.top + 10, cy), b.bottom - 10, innerHeight - 10);
              return { hit: false, sideways: cx > b.right ? 7 : 6, x: (b.left + Math.min(b.right, innerWidth)) / 2, y, view: innerWidth };
            }
          }
          // The nearest box that scrolls up and down and is itself in view; the wheel turns over
          // its middle, towards the element (or on past its edge, where a scrollbar covers it).
          for (let p = e.parentElement; p; p = p.parentElement) {
            if (!(p.scrollHeight > p.clientHeight && /auto|scroll/.test(getComputedStyle(p).overflowY))) continue;
            const b = p.getBoundingClientRect();
            const top = Math.max(b.top, 0), bottom = Math.min(b.bottom, innerHeight);
            if (bottom - top < 20) continue;
            const mid = (top + bottom) / 2;
            return { hit: false, wheel: cy > mid ? 5 : 4, x: (Math.max(b.left, 0) + Math.min(b.right, innerWidth)) / 2, y: mid, view: innerWidth };
          }
          return { hit: false, wheel: cy > innerHeight / 2 ? 5 : 4, x: innerWidth / 2, y: innerHeight / 2, view: innerWidth };
        }, el);
        const g = await x.geometry(desk.win);
        const zoom = g.width / seen.view;
        const [px, py] = [g.x + seen.x * zoom, g.y + seen.y * zoom];
        if (seen.hit) return { x: px, y: py };
        // The pointer stays where it is while the same box is scrolled the same way.
        const at = `${px},${py}`;
        if (at !== pointer) await x.move(px, py);
        pointer = at;
        await x.xdotool('click', String(seen.sideways ?? seen.wheel));
        await sleep(100);
      }
      throw new Error('the element never came where the pointer could reach it');
    },
    press: async (xpath, options) => {
      const el = await desk.wd.find(xpath, options);
      const p = await desk.pointOf(el);
      await x.click(p.x, p.y);
      return el;
    },
    /** The window's geometry once the window manager has stopped changing it. */
    settled: async () => {
      let last = await x.geometry(desk.win);
      for (let i = 0; i < 40; i++) {
        await sleep(100);
        const now = await x.geometry(desk.win);
        if (i >= 4 && JSON.stringify(now) === JSON.stringify(last)) return now;
        last = now;
      }
      return last;
    },
    /** The page's room in CSS pixels. */
    viewport: () => desk.wd.exec(() => ({ width: innerWidth, height: innerHeight })),
    /** What the page's focused element is: its tag, type, label and text. */
    focused: () =>
      desk.wd.exec(() => {
        const e = document.activeElement;
        if (!e || e === document.body) return null;
        const label = e.getAttribute('aria-label') ?? (e.id ? document.querySelector(`label[for="${e.id}"]`)?.textContent.trim() : null);
        return { tag: e.tagName.toLowerCase(), type: e.getAttribute('type'), label: label ?? null, text: e.textContent.trim() };
      }),
    keyring: () =>
      promisify(execFile)('secret-tool', ['lookup', 'application', IDENTIFIER, 'name', 'api-key'], { env })
        .then((r) => r.stdout, () => null),

    /**
     * `item` (a file's path, or a URI offered as it stands) dragged from another program's window
     * to `target` (a screen point) and dropped; answers the drag source's exit code and the
     * action it reports ("copy" when the window took the drop, "none" when it refused it).
     */
    drag: async (item, target) => {
      const g = await x.geometry(desk.win);
      const sx = g.x + g.width + 40 > SCREEN.width - 200 ? SCREEN.width - 220 : g.x + g.width + 40;
      const source = spawn(DRAG_SOURCE, ['' + sx, '' + (g.y + 360), item], { env, stdio: ['ignore', 'pipe', 'pipe'] });
      let said = '';
      source.stdout.on('data', (c) => (said += c));
      const ended = new Promise((r) => source.on('exit', (code) => r(code)));
      try {
        await until(() => said, (s) => s.includes('ready'), 'the drag source is shown', 10000);
        const from = await x.geometry(await x.window('^Quelle$'));
        await sleep(300);
        await x.drag({ x: from.x + 100, y: from.y + 100 }, [{ x: target.x + 30, y: target.y + 20 }, target]);
        const code = await Promise.race([ended, sleep(10000).then(() => 'hung')]);
        return { code, action: /dropped (\w+)/.exec(said)?.[1] ?? null, said };
      } finally {
        source.kill();
      }
    },

    /**
     * `item` dragged onto the page's drop zone once the zone says it listens (its area carries
     * data-listening="true"); it shows its prompt before that, and a drop then is lost. Answers
     * what `drag` answers.
     */
    dropOnZone: async (item) => {
      const zone = await desk.wd.find('//*[@data-zeq-drop-zone][@data-listening="true"]');
      return desk.drag(item, await desk.pointOf(zone));
    },

    /** The rows of one converter table as the editor reads them. */
    tableRows: (key) =>
      desk.wd.exec((k) => [...document.querySelectorAll(`[data-table="${k}"] tbody tr`)].map((r) =>
        [...r.cells].map((c) => c.textContent.replace(/\s+/g, ' ').trim())), key),

    /**
     * The signed-in program closed by its window button (its exit code, read from `closedExit`,
     * must be 0) and started again with the desktop asking for the dark colour scheme, its exit
     * code going to `nextExit`; the key is still in the keyring, so it opens on the home page.
     */
    restartInDarkScheme: async (closedExit, nextExit) => {
      await desk.press('//*[@data-kzv-window-button="close"]');
      assert.equal(await desk.exitCode(closedExit), 0);
      await desk.endSession();
      const gtk = path.join(env.XDG_CONFIG_HOME, 'gtk-3.0');
      await mkdir(gtk, { recursive: true });
      await writeFile(path.join(gtk, 'settings.ini'), '[Settings]\ngtk-application-prefer-dark-theme=true\n');
      await desk.startProgram(nextExit);
      await desk.wd.find(withText('h1', 'Kelvaro'), { timeoutMs: 120000 });
    },

    /** Writes `text` to `name` in the private home and answers its path. */
    homeFile: async (name, bytes) => {
      const file = path.join(root, 'home', name);
      await writeFile(file, bytes);
      return file;
    },

    stop: async () => {
      await desk.endSession();
      await content?.stop();
      await release?.stop();
      await screen?.stop();
      await rm(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
  return desk;
}
