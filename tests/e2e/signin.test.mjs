// The settings store and the REST client end to end: the real modules of web/signin and
// web/content, bundled for the page, against the harness's real file-access, path and credential
// services (files on a private home, the key in the session's keyring) and the content server
// stand-in over real HTTP with CORS from the page's origin.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { openKelvaro } from './lib/browser.mjs';
import { repoRoot } from './lib/harness.mjs';
import { startContentServer, startReleaseServer, TEST_KEYS, TEST_USERS } from '../servers/launch.mjs';

// A page outside the start gate: the front end shows its error page and leaves the settings alone.
const QUIET_PAGE = '/e2e-signin';
const webDir = path.join(repoRoot, 'web');

// The sign-in modules as one script for the page, built from their sources with the origins of
// the stand-ins that this run started.
async function bundleSignin(contentOrigin, releaseOrigin) {
  const vitePath = createRequire(path.join(webDir, 'package.json')).resolve('vite');
  const { build } = await import(pathToFileURL(vitePath).href);
  const modules = ['signin/settings.ts', 'content/rest.ts', 'content/servers.ts', 'content/query.ts'].map((f) =>
    path.join(webDir, f),
  );
  const dir = await mkdtemp(path.join(tmpdir(), 'kzv-signin-bundle-'));
  try {
    const entry = path.join(dir, 'entry.js');
    await writeFile(entry, modules.map((m) => `export * from ${JSON.stringify(m)};`).join('\n'));
    const result = await build({
      configFile: false,
      root: webDir,
      logLevel: 'silent',
      define: {
        __KELVARO_CONTENT_SERVER_URL__: JSON.stringify(contentOrigin),
        __KELVARO_RELEASE_SERVER_URL__: JSON.stringify(releaseOrigin),
      },
      build: {
        write: false,
        minify: false,
        lib: { entry, formats: ['iife'], name: 'kzvSignin', fileName: () => 'signin.js' },
      },
    });
    return (Array.isArray(result) ? result[0] : result).output[0].code;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

let content;
let release;
let script;

before(async () => {
  content = await startContentServer();
  release = await startReleaseServer();
  script = await bundleSignin(content.origin, release.origin);
});

after(async () => {
  await content?.stop();
  await release?.stop();
});

async function openWithSignin() {
  const app = await openKelvaro({ pathname: QUIET_PAGE });
  await app.page.addScriptTag({ content: script });
  const identifier = await app.page.evaluate(() => window.kzvHost.invoke('plugin:app|identifier'));
  app.configDir = path.join(app.harness.home.env.XDG_CONFIG_HOME, identifier);
  app.dataDir = path.join(app.harness.home.env.XDG_DATA_HOME, identifier);
  // The keyring belongs to the whole test session: start every test signed out.
  app.signOutKeyring = () => app.page.evaluate(() => window.kzvHost.invoke('plugin:credentials|delete', { name: 'api-key' }));
  app.storedKey = () => app.page.evaluate(() => window.kzvHost.invoke('plugin:credentials|get', { name: 'api-key' }));
  // Runs `fn(signin, arg)` in the page and answers its result, or { error } with the rejection.
  app.run = (fn, arg) =>
    app.page.evaluate(
      async ([source, a]) => {
        try {
          return { value: await (0, eval)(`(${source})`)(window.kzvSignin, a) };
        } catch (e) {
          return { error: e instanceof Error ? `${e.name}: ${e.message}` : String(e) };
        }
      },
      [fn.toString(), arg],
    );
  return app;
}

const exists = (p) => stat(p).then(() => true, () => false);

describe('settings store on the real host', () => {
  let app;
  before(async () => {
    app = await openWithSignin();
  });
  beforeEach(async () => {
    await app.signOutKeyring();
    await rm(app.configDir, { recursive: true, force: true });
    await rm(app.dataDir, { recursive: true, force: true });
  });
  after(async () => {
    await app?.signOutKeyring();
    await app?.close();
  });

  test('a first start without folders creates both, and a second start finds them', async () => {
    assert.equal(await exists(app.configDir), false);
    assert.deepEqual(await app.run((s) => s.ensureAppDirs()), { value: undefined });
    assert.equal((await stat(app.configDir)).isDirectory(), true);
    assert.equal((await stat(app.dataDir)).isDirectory(), true);
    assert.deepEqual(await app.run((s) => s.ensureAppDirs()), { value: undefined });
  });

  test('missing settings files are created with their defaults', async () => {
    await app.run((s) => s.ensureAppDirs());
    assert.deepEqual(await app.run((s) => s.loadConfig()), { value: {} });
    assert.deepEqual(await app.run((s) => s.loadAuth()), { value: { token: '' } });
    assert.equal(await readFile(path.join(app.configDir, 'config.yaml'), 'utf8'), '{}\n');
    assert.equal(await readFile(path.join(app.configDir, '.auth.yaml'), 'utf8'), 'token: ""\n');
  });

  test('a key in .auth.yaml moves into the credential store and the file keeps token ""', async () => {
    await mkdir(app.configDir, { recursive: true });
    const file = path.join(app.configDir, '.auth.yaml');
    await writeFile(file, 'token: key-aus-der-datei\nhinweis: Grüße\n');
    const expected = { token: 'key-aus-der-datei', hinweis: 'Grüße' };
    assert.deepEqual(await app.run((s) => s.loadAuth()), { value: expected });
    assert.equal(await readFile(file, 'utf8'), 'token: ""\nhinweis: Grüße\n');
    assert.equal(await app.storedKey(), 'key-aus-der-datei');
    assert.deepEqual(await app.run((s) => s.loadAuth()), { value: expected });
  });

  test('saving a key stores it; signing out removes it, twice over', async () => {
    await app.run((s) => s.ensureAppDirs());
    const file = path.join(app.configDir, '.auth.yaml');
    await writeFile(file, 'token: ""\nzuletzt: Anna\n');
    await app.run(async (s) => s.saveAuth({ ...(await s.loadAuth()), token: 'neuer key' }));
    assert.equal(await app.storedKey(), 'neuer key');
    assert.equal(await readFile(file, 'utf8'), 'token: ""\nzuletzt: Anna\n');
    assert.deepEqual(await app.run((s) => s.loadAuth()), { value: { token: 'neuer key', zuletzt: 'Anna' } });

    for (let i = 0; i < 2; i++) {
      await app.run(async (s) => s.saveAuth({ ...(await s.loadAuth()), token: '' }));
      assert.equal(await app.storedKey(), null);
      assert.equal(await readFile(file, 'utf8'), 'token: ""\nzuletzt: Anna\n');
      assert.deepEqual(await app.run((s) => s.loadAuth()), { value: { token: '', zuletzt: 'Anna' } });
    }
  });

  test('failures of the host and of the YAML reader reach the caller', async () => {
    await app.run((s) => s.ensureAppDirs());
    await writeFile(path.join(app.configDir, 'config.yaml'), 'a: 1\n---\nb: 2\n');
    const twoDocs = await app.run((s) => s.loadConfig());
    assert.match(twoDocs.error, /multiple documents/);
    const outside = await app.run((s) => s.ensureDir('/etc/kelvaro-e2e'));
    assert.equal(outside.error, 'forbidden path: /etc/kelvaro-e2e');
    // An empty file and one that holds a list read as empty maps.
    await writeFile(path.join(app.configDir, 'config.yaml'), '');
    assert.deepEqual(await app.run((s) => s.loadConfig()), { value: {} });
    await writeFile(path.join(app.configDir, '.auth.yaml'), '- a\n');
    assert.deepEqual(await app.run((s) => s.loadAuth()), { value: { token: '' } });
  });

  test('the stored key is found again by a new program start with fresh settings files', async () => {
    await app.run((s) => s.ensureAppDirs());
    await app.run((s) => s.saveAuth({ token: 'key-über-neustart' }));
    const second = await openWithSignin();
    try {
      assert.deepEqual(await second.run((s) => s.ensureAppDirs()), { value: undefined });
      assert.deepEqual(await second.run((s) => s.loadAuth()), { value: { token: 'key-über-neustart' } });
    } finally {
      await second.close();
    }
  });
});

describe('REST client from the page against the content server stand-in', () => {
  let app;
  before(async () => {
    app = await openWithSignin();
  });
  beforeEach(async () => {
    await content.reset();
  });
  after(async () => {
    await app?.close();
  });

  test('the current user with the key: exact query bytes, bearer key, JSON type, CORS preflight', async () => {
    const answer = await app.run(
      (s, key) => s.createRestClient(key).get('/users/me', { fields: ['first_name', 'avatar', 'role', 'role.*'] }),
      TEST_KEYS.anna,
    );
    const anna = TEST_USERS[TEST_KEYS.anna];
    assert.deepEqual(answer, { value: { data: { first_name: 'Anna', avatar: anna.avatar, role: anna.role } } });
    const all = await content.requests({ all: true });
    const [preflight, get] = all;
    assert.equal(preflight.method, 'OPTIONS');
    assert.equal(preflight.headers.origin, app.harness.assetOrigin);
    assert.equal(preflight.headers['access-control-request-headers'], 'authorization,content-type');
    assert.equal(get.method, 'GET');
    assert.equal(get.query, 'fields%5B0%5D=first_name&fields%5B1%5D=avatar&fields%5B2%5D=role&fields%5B3%5D=role.%2A');
    assert.equal(get.headers.authorization, `Bearer ${TEST_KEYS.anna}`);
    assert.equal(get.headers['content-type'], 'application/json');
    assert.equal(get.headers.origin, app.harness.assetOrigin);
  });

  test('without a key no Authorization header is sent, and the refusal carries its message', async () => {
    const cases = [
      ['', "Error 403: You don't have permission to access this."],
      [null, "Error 403: You don't have permission to access this."],
      ['falscher key', 'Error 401: Invalid user credentials.'],
    ];
    for (const [key, error] of cases) {
      const answer = await app.run((s, k) => s.createRestClient(k).get('/users/me'), key);
      assert.deepEqual(answer, { error: `Error: ${error}` }, String(key));
    }
    const sent = await content.requests();
    assert.deepEqual(
      sent.map((r) => r.headers.authorization),
      [undefined, undefined, 'Bearer falscher key'],
    );
  });

  test('404 with and without a message, 204 without Content-Type, an error answer that is no JSON', async () => {
    const cases = [
      [{ status: 404, message: 'Item not found' }, { error: 'Error: Error 404: Item not found' }],
      [{ status: 404 }, { error: 'Error: Error 404: Unknown error' }],
      [{ status: 204 }, { value: undefined }],
      [{ status: 502, rawBody: '<h1>Bad Gateway</h1>', contentType: 'text/html' }, { error: /^SyntaxError: / }],
    ];
    for (const [fault, expected] of cases) {
      await content.control('POST', 'fail', { ...fault, path: '/items/media/7' });
      const answer = await app.run((s, key) => s.createRestClient(key).get('/items/media/7'), TEST_KEYS.anna);
      if (expected.error instanceof RegExp) assert.match(answer.error, expected.error);
      else assert.deepEqual(answer, expected, JSON.stringify(fault));
    }
  });

  test('null members give "key=", absent ones are left out, an empty query leaves a bare "?"', async () => {
    await app.run(async (s, key) => {
      const rest = s.createRestClient(key);
      await rest.get('/items/person', { filter: null, sort: undefined, limit: 1, deep: { names: [] } });
      await rest.get('/items/person', {});
      await rest.get('/items/person');
    }, TEST_KEYS.anna);
    const sent = await content.requests();
    assert.deepEqual(
      sent.map((r) => [r.hasQuery, r.query]),
      [
        [true, 'filter=&limit=1'],
        [true, ''],
        [false, ''],
      ],
    );
  });

  test('POST answers the new id, PATCH writes the record, the count and the pages come back', async () => {
    await content.control('POST', 'media', { media: [{ id: 7, titleDe: 'Die Brücke', titleOriginal: 'The Bridge' }] });
    const answer = await app.run(async (s, key) => {
      const rest = s.createRestClient(key);
      const person = await rest.post('/items/person', {
        names: [{ firstName: 'Lea', lastName: 'von Arnsberg Holt', artistName: true, default: true, birthName: false, nickname: false, realName: false }],
      });
      const role = await rest.post('/items/media_person', {
        media_id: 7, person_id: person.data.id, roleName: 'Kommissarin', originalVoice: null,
        sourceQuality: 'confirmed', roleType: 'main', episodes: null,
      });
      const patched = await rest.patch('/items/media/7', { updatedAt: 1718000000000 });
      const count = await rest.get('/items/person', { aggregate: { countDistinct: 'id' } });
      const page = await rest.get('/items/person', { fields: ['*'], limit: 500, offset: 0 });
      const titles = await rest.get('/items/media/7', { fields: ['titleDe', 'titleOriginal', 'titleOriginalRomanized'] });
      return { id: person.data.id, name: person.data.name, role: role.data.person_id, patched: patched.data.updatedAt, count, page: page.data, titles };
    }, TEST_KEYS.anna);
    assert.equal(answer.error, undefined, answer.error);
    const v = answer.value;
    assert.equal(typeof v.id, 'number');
    assert.equal(v.name, 'Lea von Arnsberg Holt');
    assert.equal(v.role, v.id);
    assert.equal(v.patched, 1718000000000);
    assert.deepEqual(v.count, { data: [{ countDistinct: { id: 1 } }] });
    assert.equal(v.page.length, 1);
    assert.deepEqual([v.page[0].namedRoles.length, v.page[0].ensembleRoles.length, v.page[0].crew.length], [1, 0, 0]);
    assert.deepEqual(v.titles, { data: { titleDe: 'Die Brücke', titleOriginal: 'The Bridge', titleOriginalRomanized: '' } });
    const bodies = (await content.requests()).filter((r) => r.method !== 'GET').map((r) => [r.method, r.path, r.body]);
    assert.deepEqual(bodies[2], ['PATCH', '/items/media/7', { updatedAt: 1718000000000 }]);
  });

  test("a user's picture loads from assetUrl without the key; no file id gives no address", async () => {
    const anna = TEST_USERS[TEST_KEYS.anna];
    const answer = await app.run(async (s, id) => {
      const url = s.assetUrl(id);
      const img = new Image();
      img.src = url;
      await img.decode();
      return { url, width: img.naturalWidth, none: [s.assetUrl(undefined), s.assetUrl(''), s.assetUrl(null)] };
    }, anna.avatar);
    assert.deepEqual(answer.value, {
      url: `${content.origin}/assets/${anna.avatar}`,
      width: 64,
      none: [null, null, null].map(() => undefined),
    });
    const [picture] = await content.requests();
    assert.equal(picture.path, `/assets/${anna.avatar}`);
    assert.equal(picture.headers.authorization, undefined);
  });

  test('a server that stops answering, and a header the server does not allow, fail without a status', async () => {
    await content.control('POST', 'offline', { offline: true });
    try {
      const offline = await app.run((s, key) => s.createRestClient(key).get('/users/me'), TEST_KEYS.anna);
      assert.equal(offline.error, 'TypeError: Failed to fetch');
    } finally {
      await content.control('POST', 'offline', { offline: false });
    }
    const refused = await app.run(
      (s, key) => s.createRestClient(key).request('/users/me', 'GET', undefined, undefined, { 'X-Extra': '1' }),
      TEST_KEYS.anna,
    );
    assert.equal(refused.error, 'TypeError: Failed to fetch');
  });
});

describe('release file server stand-in from the page', () => {
  let app;
  before(async () => {
    app = await openWithSignin();
  });
  after(async () => {
    await release.control('POST', 'reset');
    await app?.close();
  });

  test('the version text is readable cross-origin; without one the answer is a 404 with an empty body', async () => {
    const fetchVersion = () =>
      app.run(async (s) => {
        const r = await fetch(`${s.RELEASE_SERVER_URL}/kelvaro/version.txt`);
        return [r.status, await r.text()];
      });
    assert.deepEqual(await fetchVersion(), { value: [404, ''] });
    await release.control('POST', 'version', { text: '1.1.0\n' });
    assert.deepEqual(await fetchVersion(), { value: [200, '1.1.0\n'] });
    await release.control('POST', 'offline', { offline: true });
    assert.deepEqual(await fetchVersion(), { error: 'TypeError: Failed to fetch' });
    const [first] = await release.requests();
    assert.equal(first.headers.origin, app.harness.assetOrigin);
    assert.equal(first.headers.authorization, undefined);
  });
});
