// What one request from headless Chromium to kzv-harness costs, held against a minimal loopback
// server measured in the same run from the same page: the floor is a bare fetch to a Node HTTP
// server that answers at once. Prints medians of each kind of request, where the time of the
// harness's requests goes, and the ratios. A program that prints figures; it never fails on a time.
//
//   node tests/bench/harness-roundtrip.mjs [rounds, default 2000]
// Environment: KZV_HARNESS (the kzv-harness program), KZV_HARNESS_BARE (kzv-harness-bare, the
// same HTTP library with the harness's settings and nothing behind it).
import { fork } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { openKelvaro } from '../e2e/lib/browser.mjs';
import { repoRoot } from '../e2e/lib/harness.mjs';
import { startChild } from '../lib/child.mjs';

const ROLE = process.argv[2];

// The minimal server, in a process of its own so that the browser's driver does not share its
// event loop: every request answered at once with a small body, CORS allowed, keep-alive on
// (path /close: the connection closed after the answer). It listens twice: on 127.0.0.1 alone,
// and on 127.0.0.1 and ::1 with one port, to show what a name under .localhost costs a new
// connection when the server is not on the address the browser tries first.
if (ROLE === '--minimal-server') {
  const body = Buffer.alloc(1853, 0x2a); // the size of the front end's favicon.png
  const answer = (req, res) => {
    req.resume();
    req.on('end', () => {
      const headers = {
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Expose-Headers': 'Kzv-Response',
        'Cache-Control': 'no-store',
      };
      if (req.method === 'OPTIONS') {
        res.writeHead(200, { ...headers, 'Access-Control-Allow-Headers': '*', 'Content-Length': 0 });
        res.end();
        return;
      }
      const isPost = req.method === 'POST';
      const reply = isPost ? Buffer.from('"1.0.0"') : body;
      res.writeHead(200, {
        ...headers,
        'Content-Type': isPost ? 'application/json' : 'image/png',
        'Content-Length': reply.length,
        ...(isPost ? { 'Kzv-Response': 'ok' } : {}),
        ...(req.url === '/close' ? { Connection: 'close' } : {}),
      });
      res.end(reply);
    });
  };
  const listen = (host, port) =>
    new Promise((resolve, reject) => {
      const server = http.createServer(answer);
      server.keepAliveTimeout = 60000;
      server.once('error', reject);
      server.listen(port, host, () => resolve(server.address().port));
    });
  const v4 = await listen('127.0.0.1', 0);
  // A port that is free on both addresses.
  let dual;
  for (let tries = 0; !dual && tries < 20; tries++) {
    const port = await listen('127.0.0.1', 0);
    dual = await listen('::1', port).catch(() => null);
  }
  process.send({ port: v4, dualPort: dual ?? null });
} else {
  await main();
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[n >> 1] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

function startMinimalServer() {
  const child = fork(fileURLToPath(import.meta.url), ['--minimal-server'], { stdio: 'inherit' });
  return new Promise((resolve, reject) => {
    child.once('message', (ports) => resolve({ ...ports, stop: () => child.kill() }));
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`the minimal server ended (${code})`)));
  });
}

// kzv-harness-bare: it prints its port, and ends when its standard input closes.
async function startBareHttplib() {
  const program =
    process.env.KZV_HARNESS_BARE ?? path.join(repoRoot, 'out/host/platform/harness/kzv-harness-bare');
  const bare = await startChild('kzv-harness-bare', program, [], { startTimeoutMs: 10000 });
  return { port: Number(bare.line.trim()), stop: () => bare.stop() };
}

// Sequential requests from Node itself, over one kept-alive connection: the servers' side of
// the time without the browser.
async function fromNode(port, host, pathname, count) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const once = () =>
    new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port, path: pathname, agent, headers: { Host: host } }, (res) => {
        res.resume();
        res.on('end', resolve);
        res.on('error', reject);
      });
      req.on('error', reject);
      req.end();
    });
  const times = [];
  for (let i = 0; i < count; i++) {
    const start = process.hrtime.bigint();
    await once();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  agent.destroy();
  return times;
}

async function main() {
  const rounds = Number(process.argv[2] ?? 2000);
  if (!Number.isInteger(rounds) || rounds <= 0) {
    console.error('usage: harness-roundtrip.mjs [rounds]');
    process.exit(2);
  }
  const minimal = await startMinimalServer();
  const bareLib = await startBareHttplib();
  let app;
  try {
    app = await openKelvaro({ pathname: '/e2e-bench' });
    const port = app.harness.port;
    const kinds = await app.page.evaluate(
      async ({ rounds, minimalPort, libPort }) => {
        const bare = `http://127.0.0.1:${minimalPort}`;
        const lib = `http://127.0.0.1:${libPort}`;
        const bareNamed = `http://bare.localhost:${minimalPort}`;
        const bridgeHeaders = {
          'content-type': 'application/json',
          'kzv-callback': '1',
          'kzv-error': '2',
          'kzv-invoke-key': 'x'.repeat(20),
        };
        const read = async (url, init) => {
          const r = await fetch(url, init);
          await r.arrayBuffer();
        };
        const kinds = {
          bareGet: () => read(bare + '/favicon.png', { cache: 'no-store' }),
          bareNamedGet: () => read(bareNamed + '/favicon.png', { cache: 'no-store' }),
          barePost: () => read(bare + '/plugin%3Aapp%7Cversion', { method: 'POST', body: '{}', headers: bridgeHeaders }),
          libGet: () => read(lib + '/favicon.png', { cache: 'no-store' }),
          libPost: () => read(lib + '/plugin%3Aapp%7Cversion', { method: 'POST', body: '{}', headers: bridgeHeaders }),
          asset: () => read('/favicon.png', { cache: 'no-store' }),
          bridge: () => window.kzvHost.invoke('plugin:app|version', {}),
        };
        const names = Object.keys(kinds);
        const times = Object.fromEntries(names.map((n) => [n, []]));
        // Warm every connection up first; then one of each kind per round, so that a slow
        // stretch of the machine falls on every kind alike.
        for (let i = 0; i < 20; i++) for (const n of names) await kinds[n]();
        for (let i = 0; i < rounds; i++) {
          for (const n of names) {
            const start = performance.now();
            await kinds[n]();
            times[n].push(performance.now() - start);
          }
        }
        return times;
      },
      { rounds, minimalPort: minimal.port, libPort: bareLib.port },
    );

    // A new connection for every request: what the name costs when the server listens on
    // 127.0.0.1 only, and when it listens on ::1 as well.
    const fresh = await app.page.evaluate(
      async ({ rounds, port, dualPort }) => {
        const kinds = {
          literal: `http://127.0.0.1:${port}/close`,
          named: `http://bare.localhost:${port}/close`,
          ...(dualPort ? { namedDual: `http://bare.localhost:${dualPort}/close` } : {}),
        };
        const times = Object.fromEntries(Object.keys(kinds).map((n) => [n, []]));
        for (let i = 0; i < rounds; i++) {
          for (const [n, url] of Object.entries(kinds)) {
            const start = performance.now();
            const r = await fetch(url, { cache: 'no-store' });
            await r.arrayBuffer();
            times[n].push(performance.now() - start);
          }
        }
        return times;
      },
      { rounds: Math.min(rounds, 300), port: minimal.port, dualPort: minimal.dualPort },
    );

    // Where a same-origin request's time goes, by the browser's own resource timing.
    const split = await app.page.evaluate(async (rounds) => {
      performance.clearResourceTimings();
      performance.setResourceTimingBufferSize(rounds + 10);
      for (let i = 0; i < rounds; i++) {
        const r = await fetch('/favicon.png', { cache: 'no-store' });
        await r.arrayBuffer();
      }
      const entries = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/favicon.png'));
      const part = (f) => entries.map(f);
      return {
        before: part((e) => e.requestStart - e.startTime),
        waiting: part((e) => e.responseStart - e.requestStart),
        reading: part((e) => e.responseEnd - e.responseStart),
        newConnections: entries.filter((e) => e.connectEnd > e.connectStart).length,
      };
    }, Math.min(rounds, 1000));

    const nodeBare = await fromNode(minimal.port, `127.0.0.1:${minimal.port}`, '/favicon.png', rounds);
    const nodeLib = await fromNode(bareLib.port, `127.0.0.1:${bareLib.port}`, '/favicon.png', rounds);
    const nodeAsset = await fromNode(port, `kelvaro.localhost:${port}`, '/favicon.png', rounds);

    const m = Object.fromEntries(Object.entries(kinds).map(([k, v]) => [k, median(v)]));
    const us = (ms) => `${(1000 * ms).toFixed(0).padStart(7)} us`;
    const line = (label, ms) => console.log(`  ${label.padEnd(52)}${us(ms)}`);
    console.log(`harness round trips in headless Chromium, ${rounds} rounds, medians:`);
    line('minimal server GET (http://127.0.0.1)  [floor]', m.bareGet);
    line('minimal server GET (http://bare.localhost)', m.bareNamedGet);
    line('minimal server POST, bridge-shaped headers', m.barePost);
    line('bare httplib server GET', m.libGet);
    line('bare httplib server POST, bridge-shaped headers', m.libPost);
    line('harness asset GET /favicon.png (same origin)', m.asset);
    line('harness bridge call plugin:app|version', m.bridge);
    console.log(`a new connection for every request, minimal server, medians:`);
    line('127.0.0.1', median(fresh.literal));
    line('bare.localhost, server on 127.0.0.1 only', median(fresh.named));
    if (fresh.namedDual) line('bare.localhost, server on 127.0.0.1 and ::1', median(fresh.namedDual));
    console.log(`harness asset fetch, split by the browser's resource timing (${split.before.length} fetches, medians):`);
    line('start to request sent', median(split.before));
    line('request sent to first byte', median(split.waiting));
    line('first byte to last byte', median(split.reading));
    console.log(`  new connections opened: ${split.newConnections}`);
    console.log(`the same GET from Node over one kept-alive connection, medians:`);
    line('minimal server', median(nodeBare));
    line('bare httplib server', median(nodeLib));
    line('harness asset', median(nodeAsset));
    const ratio = (a, b) => (a / b).toFixed(2);
    console.log(`ratios:`);
    console.log(`  harness bridge call / minimal GET:  ${ratio(m.bridge, m.bareGet)} (goal: at most 1.5)`);
    console.log(`  harness bridge call / minimal POST: ${ratio(m.bridge, m.barePost)}`);
    console.log(`  harness asset GET / minimal GET:    ${ratio(m.asset, m.bareGet)}`);
    console.log(`  harness / minimal, from Node:       ${ratio(median(nodeAsset), median(nodeBare))}`);
  } finally {
    await app?.close();
    minimal.stop();
    bareLib.stop();
  }
}
