// The command bridge end to end: the page's invoke against the real host core in the harness,
// over the endpoint and over the fallback channel.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openKelvaro } from './lib/browser.mjs';

// A page outside the start gate: the front end shows its error page and leaves the bridge alone.
const QUIET_PAGE = '/e2e-bridge';

async function configDir(app) {
  const identifier = await app.page.evaluate(() => window.kzvHost.invoke('plugin:app|identifier'));
  return path.join(app.harness.home.env.XDG_CONFIG_HOME, identifier);
}

// Counts the page's requests to the bridge endpoint and to the native channel.
function countRequests(app) {
  const counts = { endpoint: 0, native: 0 };
  app.page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.origin !== app.harness.bridgeOrigin) return;
    if (url.pathname === '/native') counts.native += 1;
    else if (url.pathname.startsWith('/plugin')) counts.endpoint += 1;
  });
  return counts;
}

describe('invoke over the endpoint', () => {
  let app;
  before(async () => {
    app = await openKelvaro({ pathname: QUIET_PAGE });
  });
  after(async () => {
    const ended = await app?.close();
    assert.equal(ended?.code, 0);
  });

  test('resolves a JSON result', async () => {
    const joined = await app.page.evaluate(() =>
      window.kzvHost.invoke('plugin:path|join', { paths: ['/a', 'b', '..', 'c.db'] }),
    );
    assert.equal(joined, '/a/c.db');
  });

  test('resolves a raw result as an ArrayBuffer', async () => {
    const dir = await configDir(app);
    await mkdir(dir, { recursive: true });
    const text = 'apiUrl: https://example.org\nname: "Grüße"\n';
    await writeFile(path.join(dir, 'config.yaml'), text);
    const read = await app.page.evaluate(async () => {
      const r = await window.kzvHost.invoke('plugin:fs|read_text_file', {
        path: 'config.yaml',
        options: { baseDir: 13 },
      });
      return { isBuffer: r instanceof ArrayBuffer, text: new TextDecoder().decode(r) };
    });
    assert.deepEqual(read, { isBuffer: true, text });
  });

  test('rejects with the host error text', async () => {
    const cases = [
      ['plugin:fs|copy_file', {}, 'Command plugin:fs|copy_file not allowed by ACL'],
      ['version', {}, 'Command version not found'],
      ['plugin:fs|read_file', { path: '/etc/hostname' }, 'forbidden path: /etc/hostname'],
      [
        'plugin:dialog|message',
        {},
        'invalid args `message` for command `message`: missing field `message`',
      ],
    ];
    for (const [cmd, args, text] of cases) {
      const error = await app.page.evaluate(
        ([c, a]) => window.kzvHost.invoke(c, a).then(() => 'resolved', (e) => e),
        [cmd, args],
      );
      assert.equal(error, text, cmd);
    }
  });

  test('1,000 concurrent calls each settle exactly once with their own answer', async () => {
    const outcome = await app.page.evaluate(async () => {
      const settled = new Array(1000).fill(0);
      const wrong = [];
      await Promise.all(
        settled.map((_, i) =>
          window.kzvHost
            .invoke('plugin:path|join', { paths: ['/calls', String(i)] })
            .then(
              (r) => {
                if (r !== `/calls/${i}`) wrong.push([i, r]);
              },
              (e) => wrong.push([i, String(e)]),
            )
            .finally(() => (settled[i] += 1)),
        ),
      );
      // Anything answered twice would have run a callback that is gone by now.
      await new Promise((r) => setTimeout(r, 200));
      return { settledOnce: settled.every((n) => n === 1), wrong };
    });
    assert.deepEqual(outcome, { settledOnce: true, wrong: [] });
    assert.deepEqual(
      app.browser.consoleLines.filter((l) => /callback/i.test(l)),
      [],
      'no answer met a callback that was gone',
    );
  });
});

describe('the fallback channel', () => {
  test('takes over for good after the first endpoint failure, and the failed call is answered once', async () => {
    const app = await openKelvaro({ pathname: QUIET_PAGE });
    try {
      const counts = countRequests(app);
      let refused = 0;
      await app.page.route(`${app.harness.bridgeOrigin}/plugin*`, (route) => {
        refused += 1;
        return refused === 1 ? route.abort('connectionrefused') : route.continue();
      });
      const first = await app.page.evaluate(async () => {
        let answers = 0;
        const value = await window.kzvHost.invoke('plugin:app|version').finally(() => (answers += 1));
        await new Promise((r) => setTimeout(r, 300));
        return { value, answers };
      });
      assert.deepEqual(first, { value: '1.0.0', answers: 1 });
      assert.equal(refused, 1);
      assert.equal(counts.endpoint, 1, 'the failed call is not sent to the endpoint again');
      assert.equal(counts.native, 1, 'the failed call went once through the native channel');

      // Later calls keep to the fallback channel, with JSON and raw results alike.
      const dir = await configDir(app);
      await mkdir(dir, { recursive: true });
      await writeFile(path.join(dir, 'config.yaml'), 'a: 1\n');
      const later = await app.page.evaluate(async () => {
        const joined = await window.kzvHost.invoke('plugin:path|join', { paths: ['/x', 'y'] });
        const bytes = await window.kzvHost.invoke('plugin:fs|read_text_file', {
          path: 'config.yaml',
          options: { baseDir: 13 },
        });
        const error = await window.kzvHost.invoke('plugin:fs|copy_file', {}).catch((e) => e);
        return { joined, bytes: Array.from(new Uint8Array(bytes)), error };
      });
      assert.deepEqual(later, {
        joined: '/x/y',
        bytes: [...Buffer.from('a: 1\n')],
        error: 'Command plugin:fs|copy_file not allowed by ACL',
      });
      assert.equal(counts.endpoint, 1, 'nothing went to the endpoint again');
      assert.equal(counts.native, 1 + 4, 'the identifier, join, read and copy calls');
      assert.ok(
        app.browser.consoleLines.some((l) => l.startsWith('warning:')),
        `a console warning about the failed request: ${app.browser.consoleLines.join('\n')}`,
      );
    } finally {
      await app.close();
    }
  });
});
