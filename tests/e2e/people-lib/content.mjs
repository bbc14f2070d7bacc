// Starts the content server stand-in for one test file and talks to its control API.
import { spawn } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const tsxCli = path.join(repoRoot, 'web/node_modules/tsx/dist/cli.mjs');
const serverFile = path.join(repoRoot, 'tests/servers/content-server.ts');

function call(port, method, pathname, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port, method, path: pathname, headers: { 'Content-Type': 'application/json' } },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString();
          if (res.statusCode !== 200) reject(new Error(`${method} ${pathname}: ${res.statusCode} ${text}`));
          else resolve(JSON.parse(text));
        });
      },
    );
    req.on('error', reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

export async function startContentServer({ startTimeoutMs = 20000 } = {}) {
  const child = spawn(process.execPath, [tsxCli, serverFile, '--port', '0'], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (c) => (stderr += c));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const line = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`the content server printed nothing: ${stderr}`)), startTimeoutMs);
    child.stdout.on('data', (c) => {
      out += c;
      const end = out.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        resolve(out.slice(0, end));
      }
    });
    exited.then(() => {
      clearTimeout(timer);
      reject(new Error(`the content server ended at start: ${stderr}`));
    });
  });
  const { port, origin } = JSON.parse(line);
  const control = (method, name, body) => call(port, method, `/__control/${name}`, body);
  return {
    port,
    origin,
    stderr: () => stderr,
    control,
    reset: () => control('POST', 'reset'),
    addPersons: (persons) => control('POST', 'persons', { persons }),
    seedPersons: (count) => control('POST', 'persons/seed', { count }),
    addMedia: (media) => control('POST', 'media', { media }),
    setCount: (value) => control('POST', 'count', { value }),
    fail: (rule) => control('POST', 'fail', rule),
    hang: (rule) => control('POST', 'hang', rule),
    release: () => control('POST', 'release'),
    held: async () => (await control('GET', 'held')).held,
    requests: async () => (await control('GET', 'requests')).data,
    clearRequests: () => control('DELETE', 'requests'),
    items: async (collection) => (await control('GET', `items/${collection}`)).data,
    stop: async () => {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}
