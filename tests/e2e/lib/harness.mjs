// Starts the kzv-harness program for one test: a private home (HOME and XDG_* in a fresh
// temporary folder), its one JSON line read, its control endpoints at hand, and a clean stop
// that reports the exit code.
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startChild } from '../../lib/child.mjs';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export function harnessPath() {
  return process.env.KZV_HARNESS ?? path.join(repoRoot, 'out/host/platform/harness/kzv-harness');
}

// One HTTP request to the harness's loopback port, addressed by Host header to one of its
// origins. Answers { status, headers, body } with the body as text.
export function request(port, origin, method, pathname, { headers = {}, body } = {}) {
  const host = new URL(origin).host;
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port, method, path: pathname, headers: { Host: host, ...headers } },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () =>
          resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }),
        );
        res.on('error', reject);
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

// A folder tree standing in for the user's home, so nothing of the real one is read or written.
export async function privateHome() {
  const root = await mkdtemp(path.join(tmpdir(), 'kzv-e2e-home-'));
  const dirs = {
    HOME: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_STATE_HOME: path.join(root, 'state'),
  };
  for (const dir of Object.values(dirs)) await mkdir(dir, { recursive: true });
  return { root, env: dirs, remove: () => rm(root, { recursive: true, force: true }) };
}

export async function startHarness({ env = {}, startTimeoutMs = 20000 } = {}) {
  const home = await privateHome();
  const { child, line, exited, stop, stderr, stdout } = await startChild('kzv-harness', harnessPath(), ['--port', '0'], {
    env: { ...process.env, ...home.env, ...env },
    startTimeoutMs,
  });
  const info = JSON.parse(line);

  const control = async (method, name, body) => {
    const r = await request(info.port, info.bridgeOrigin, method, `/control/${name}`, {
      headers: { 'Kzv-Control-Token': info.controlToken, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (r.status !== 200) throw new Error(`control ${name}: ${r.status} ${r.body}`);
    return JSON.parse(r.body);
  };

  let stopped = null;
  const harness = {
    ...info,
    line,
    home,
    process: child,
    exited,
    stderr,
    stdout,
    asset: (method, pathname, options) => request(info.port, info.assetOrigin, method, pathname, options),
    bridge: (method, pathname, options) => request(info.port, info.bridgeOrigin, method, pathname, options),
    control,
    dragEnter: (paths, position) => control('POST', 'drag-enter', { paths, position }),
    dragOver: (position) => control('POST', 'drag-over', { position }),
    dragDrop: (paths, position) => control('POST', 'drag-drop', { paths, position }),
    dragLeave: () => control('POST', 'drag-leave', {}),
    answerDialogs: (answers) => control('POST', 'dialog-answers', answers),
    dialogs: () => control('GET', 'dialogs'),
    windowState: () => control('GET', 'window'),
    openedUrls: () => control('GET', 'opened-urls'),
    // Ends the harness by closing its standard input (or by SIGTERM) and answers how it ended.
    // A harness that does not end within the time is killed, and the answer says so.
    stop: async (options) => {
      stopped ??= stop(options).then(async (result) => {
        await home.remove();
        return result;
      });
      return stopped;
    },
  };
  return harness;
}
