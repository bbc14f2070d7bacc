// The harness program on its own: its announcement, the asset origin over real HTTP, the
// control token, a page in headless Chromium, and the ways it ends.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openKelvaro, screenshot } from './lib/browser.mjs';
import { startHarness } from './lib/harness.mjs';

describe('kzv-harness over HTTP', () => {
  let harness;
  before(async () => {
    harness = await startHarness();
  });
  after(async () => {
    await harness?.stop();
  });

  test('announces itself with one JSON line', () => {
    const info = JSON.parse(harness.line);
    assert.deepEqual(Object.keys(info), ['port', 'assetOrigin', 'bridgeOrigin', 'controlToken']);
    assert.ok(Number.isInteger(info.port) && info.port > 0);
    assert.equal(info.assetOrigin, `http://kelvaro.localhost:${info.port}`);
    assert.equal(info.bridgeOrigin, `http://kelvaro-ipc.localhost:${info.port}`);
    assert.match(info.controlToken, /^[0-9a-f]{32}$/);
    assert.equal(harness.stdout(), harness.line + '\n', 'nothing else on stdout');
  });

  test('serves index.html for "/" and for a route path, and the files it names', async () => {
    const root = await harness.asset('GET', '/');
    assert.equal(root.status, 200);
    assert.equal(root.headers['content-type'], 'text/html');
    assert.equal(root.headers['access-control-allow-origin'], harness.assetOrigin);
    assert.match(root.body, /<html/i);
    assert.equal(root.headers['content-security-policy'], undefined);

    for (const route of ['/tsv-to-kzv', '/import/', '/index.html?x=1#top']) {
      const r = await harness.asset('GET', route);
      assert.equal(r.status, 200, route);
      assert.equal(r.headers['content-type'], 'text/html', route);
      assert.equal(r.body, root.body, `${route} falls back to index.html`);
    }

    const script = root.body.match(/(?:src|href)="(\/_app\/[^"]+\.js)"/);
    assert.ok(script, 'index.html names a script of the front end');
    const js = await harness.asset('GET', script[1]);
    assert.equal(js.status, 200);
    assert.equal(js.headers['content-type'], 'text/javascript');
  });

  test('refuses every control endpoint without the control token', async () => {
    const endpoints = [
      ['POST', 'drag-enter'],
      ['POST', 'drag-over'],
      ['POST', 'drag-drop'],
      ['POST', 'drag-leave'],
      ['POST', 'dialog-answers'],
      ['GET', 'dialogs'],
      ['GET', 'window'],
      ['GET', 'opened-urls'],
    ];
    for (const [method, name] of endpoints) {
      for (const headers of [{}, { 'Kzv-Control-Token': 'f'.repeat(32) }]) {
        const r = await harness.bridge(method, `/control/${name}`, {
          headers: { 'Content-Type': 'application/json', ...headers },
          body: method === 'POST' ? '[]' : undefined,
        });
        assert.equal(r.status, 403, `${method} ${name} with ${JSON.stringify(headers)}`);
      }
    }
    assert.deepEqual(await harness.windowState(), {
      minimized: false,
      maximized: false,
      closed: false,
      startDragging: 0,
    });
  });

  test('answers another host name with neither origin', async () => {
    const r = await harness.asset('GET', '/', { headers: { Host: `127.0.0.1:${harness.port}` } });
    assert.equal(r.status, 421);
  });
});

describe('kzv-harness in headless Chromium', () => {
  test('the page runs inside the host and reaches the app service', async () => {
    // A page outside the main area, so that the start gate does not hold it.
    const app = await openKelvaro({ pathname: '/login' });
    try {
      const { page } = app;
      assert.equal(await page.evaluate(() => window.isKzvHost), true);
      assert.equal(await page.evaluate(() => window.kzvHost.invoke('plugin:app|version')), '1.0.0');
      assert.deepEqual(await page.evaluate(() => window.kzvHost.metadata), {
        currentWindow: { label: 'main' },
        currentWebview: { label: 'main' },
      });
      await screenshot(page, 'harness-start-page');
    } finally {
      const ended = await app.close();
      assert.equal(ended.code, 0, app.harness.stderr());
    }
  });

  test('a reload gets the page scripts again', async () => {
    const app = await openKelvaro({ pathname: '/e2e' });
    try {
      await app.page.evaluate(() => (window.leftOver = true));
      await app.page.reload();
      await app.page.waitForFunction(() => window.isKzvHost === true);
      assert.equal(await app.page.evaluate(() => window.leftOver), undefined);
      assert.equal(await app.page.evaluate(() => window.kzvHost.invoke('plugin:app|version')), '1.0.0');
    } finally {
      await app.close();
    }
  });

  test('closing the window from the page ends the harness with 0', async () => {
    const app = await openKelvaro({ pathname: '/e2e' });
    try {
      await app.page.evaluate(() => {
        window.kzvHost.invoke('plugin:window|close', { label: 'main' });
      });
      const ended = await Promise.race([
        app.harness.exited,
        new Promise((r) => setTimeout(() => r({ timedOut: true }), 10000)),
      ]);
      assert.equal(ended.code, 0, app.harness.stderr());
    } finally {
      await app.close();
    }
  });
});

describe('kzv-harness ends with 0', () => {
  for (const how of ['sigterm', 'stdin']) {
    test(`on ${how === 'stdin' ? 'standard input closing' : 'SIGTERM'}`, async () => {
      const harness = await startHarness();
      const r = await harness.asset('GET', '/');
      assert.equal(r.status, 200);
      const ended = await harness.stop({ how });
      assert.deepEqual(ended, { code: 0, signal: null }, harness.stderr());
    });
  }
});
