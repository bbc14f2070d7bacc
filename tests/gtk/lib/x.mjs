// A private X display with a window manager, and a person's hands on it: pointer moves, clicks,
// typed keys and drags through xdotool, screenshots through the testkit's shot program.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Starts Xvfb on a free display number and openbox on it.
 * @returns {Promise<{ display: string, stop: () => Promise<void> }>}
 */
export async function startDisplay({ width = 1280, height = 1024 } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let err = '';
  xvfb.stderr.on('data', (c) => (err += c));
  const number = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb gave no display: ${err}`)), 15000);
    xvfb.stdio[3].on('data', (c) => {
      out += c;
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve(out.trim());
      }
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}: ${err}`)));
  });
  const display = `:${number}`;
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  // openbox owns the screen once it has set its supporting-check property on the root window.
  for (let i = 0; i < 100; i++) {
    const { stdout } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env: { ...process.env, DISPLAY: display } }).catch(() => ({ stdout: '' }));
    if (stdout.includes('window id')) break;
    await sleep(100);
  }
  const stop = async (child) => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
  };
  return { display, stop: async () => { await stop(wm); await stop(xvfb); } };
}

/** The hands on `display`. */
export function hands(display, { shotProgram }) {
  const env = { ...process.env, DISPLAY: display };
  const xdotool = async (...args) => (await run('xdotool', args.map(String), { env })).stdout.trim();

  const api = {
    env,
    xdotool,
    /** The ids of the visible windows whose name matches the regular expression `name`. */
    windows: async (name) => {
      const out = await xdotool('search', '--onlyvisible', '--name', name).catch(() => '');
      return out ? out.split('\n') : [];
    },
    /** A visible window named `name` (a regular expression), once there is one. */
    window: async (name, timeoutMs = 30000) => {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const [id] = await api.windows(name);
        if (id) return id;
        if (Date.now() > end) throw new Error(`no window named ${name}`);
        await sleep(100);
      }
    },
    geometry: async (id) => {
      const out = await xdotool('getwindowgeometry', '--shell', id);
      const v = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
      return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
    },
    move: async (x, y) => {
      await xdotool('mousemove', Math.round(x), Math.round(y));
      await sleep(60);
    },
    click: async (x, y) => {
      await api.move(x, y);
      await sleep(120);
      await xdotool('click', '1');
      await sleep(100);
    },
    /** Types `text` key by key into whatever has the keyboard focus. */
    type: async (text) => {
      await xdotool('type', '--delay', '25', '--', text);
      await sleep(100);
    },
    key: async (...keys) => {
      await xdotool('key', '--clearmodifiers', ...keys);
      await sleep(100);
    },
    /** Presses the left button at `from`, moves in small steps along `to`, and lets go. */
    drag: async (from, to) => {
      await api.move(from.x, from.y);
      await sleep(200);
      await xdotool('mousedown', '1');
      let [px, py] = [from.x, from.y];
      for (const point of to) {
        for (let step = 1; step <= 10; step++) {
          await xdotool('mousemove', Math.round(px + ((point.x - px) * step) / 10), Math.round(py + ((point.y - py) * step) / 10));
          await sleep(40);
        }
        [px, py] = [point.x, point.y];
        await sleep(300);
      }
      await xdotool('mouseup', '1');
    },
    /** Saves the whole screen as `file` (PNG). */
    shot: (file) => run(shotProgram, [file], { env }),
  };
  return api;
}
