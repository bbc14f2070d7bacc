// The stand-in servers on their own, over real HTTP from Node: the wire rules that the other
// end-to-end tests lean on (results under `data`, failures with `message`, bracketed queries,
// keys, CORS) and their control APIs (seeding, faults, held requests, the request log).
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';

import { startContentServer, startReleaseServer, TEST_KEYS } from '../servers/launch.mjs';

const ANNA = { Authorization: `Bearer ${TEST_KEYS.anna}`, 'Content-Type': 'application/json' };

describe('content server stand-in', () => {
  let server;
  const call = async (method, pathname, body, headers = ANNA) => {
    const r = await fetch(server.origin + pathname, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    return { status: r.status, type: r.headers.get('content-type'), body: text === '' ? null : JSON.parse(text) };
  };
  const names = (first, last) => [
    { firstName: first, lastName: last, artistName: true, default: true, birthName: false, nickname: false, realName: false },
  ];

  before(async () => {
    server = await startContentServer();
  });
  beforeEach(async () => {
    await server.reset();
  });
  after(async () => {
    assert.deepEqual(await server.stop(), { code: 0, signal: null });
  });

  test('keys: a known key names its user, a wrong one is a 401 and none a 403, each with a message', async () => {
    const cases = [
      [ANNA, 200, null],
      [{ Authorization: 'Bearer nope' }, 401, 'Invalid user credentials.'],
      [{ Authorization: TEST_KEYS.anna }, 401, 'Invalid user credentials.'],
      [{}, 403, "You don't have permission to access this."],
    ];
    for (const [headers, status, message] of cases) {
      const r = await call('GET', '/users/me?fields%5B0%5D=first_name', undefined, headers);
      assert.equal(r.status, status);
      if (message) assert.equal(r.body.message, message);
      else assert.deepEqual(r.body, { data: { first_name: 'Anna' } });
    }
    // A relation without its own fields gives its id; "role.*" gives the whole record.
    const byId = await call('GET', '/users/me?fields%5B0%5D=role');
    assert.deepEqual(byId.body, { data: { role: 'role-editor' } });
    const withoutRole = await call('GET', '/users/me?fields%5B0%5D=role&fields%5B1%5D=role.%2A', undefined, {
      Authorization: `Bearer ${TEST_KEYS.mira}`,
    });
    assert.deepEqual(withoutRole.body, { data: { role: null } });
  });

  test('seeded persons are the same on every server, counted, and paged by limit and offset', async () => {
    await server.control('POST', 'persons/seed', { count: 1001 });
    const other = await startContentServer();
    try {
      await other.control('POST', 'persons/seed', { count: 1001 });
      const [a, b] = await Promise.all([server.control('GET', 'persons'), other.control('GET', 'persons')]);
      assert.deepEqual(a, b);
    } finally {
      await other.stop();
    }
    const count = await call('GET', '/items/person?aggregate%5BcountDistinct%5D=id');
    assert.deepEqual(count.body, { data: [{ countDistinct: { id: 1001 } }] });
    const pages = [];
    for (const offset of [0, 500, 1000]) {
      const page = await call('GET', `/items/person?fields%5B0%5D=%2A&limit=500&offset=${offset}`);
      pages.push(page.body.data.map((p) => p.id));
    }
    assert.deepEqual(pages.map((p) => p.length), [500, 500, 1]);
    assert.deepEqual([pages[0][0], pages[1][0], pages[2][0]], [1, 501, 1001]);
    const first = (await call('GET', '/items/person?fields%5B0%5D=%2A&limit=1')).body.data[0];
    assert.deepEqual(Object.keys(first), ['id', 'name', 'names', 'namedRoles', 'ensembleRoles', 'crew']);
    assert.equal(first.name, `${first.names[0].firstName} ${first.names[0].lastName}`);
    // The count can be made to lag behind the pages, as when persons are added meanwhile.
    await server.control('POST', 'count', { value: 999 });
    assert.equal((await call('GET', '/items/person?aggregate%5BcountDistinct%5D=id')).body.data[0].countDistinct.id, 999);
  });

  test("a new person's name comes from its first names entry; role records fill the relation lists", async () => {
    await server.control('POST', 'media', { media: [{ id: 12, titleDe: 'Nebelhorn' }] });
    const cases = [
      [names('Karl Otto', 'Brenner'), 'Karl Otto Brenner'],
      [names('', 'Nesrin'), 'Nesrin'],
      [names('Lea', ''), 'Lea'],
    ];
    const ids = [];
    for (const [list, name] of cases) {
      const r = await call('POST', '/items/person', { names: list });
      assert.equal(r.status, 200);
      assert.equal(r.body.data.name, name);
      ids.push(r.body.data.id);
    }
    assert.deepEqual(ids, [1, 2, 3]);
    const role = { media_id: 12, person_id: 2, sourceQuality: 'confirmed', episodes: null };
    assert.equal((await call('POST', '/items/media_person', { ...role, roleName: 'Fee' })).status, 200);
    assert.equal((await call('POST', '/items/media_person_2', { ...role, role: 'Regie', additionalInfo: null })).status, 200);
    assert.equal((await call('POST', '/items/media_person_2', { ...role, role: 'Buch', additionalInfo: null })).status, 200);
    const nesrin = (await call('GET', '/items/person/2')).body.data;
    assert.deepEqual([nesrin.namedRoles.length, nesrin.ensembleRoles.length, nesrin.crew.length], [1, 0, 2]);

    const refusals = [
      ['/items/person', { names: [] }, 400],
      ['/items/media_person', { ...role, person_id: 99 }, 400],
      ['/items/media_person_1', { ...role, media_id: 13 }, 400],
      ['/items/media_person_1', { ...role, person_id: null }, 400],
      ['/items/studios', { name: 'x' }, 403],
    ];
    for (const [pathname, body, status] of refusals) {
      const r = await call('POST', pathname, body);
      assert.equal(r.status, status, pathname);
      assert.equal(typeof r.body.message, 'string');
    }
    assert.deepEqual((await call('GET', '/items/media/13')).status, 404);
  });

  test('faults: after, count, method and path select the requests; bodies as given', async () => {
    await server.control('POST', 'media', { media: [{ id: 1, titleDe: 'A' }] });
    await server.control('POST', 'fail', { status: 400, message: 'Nein', method: 'POST', path: '/items/media_person*', after: 1, count: 2 });
    await server.control('POST', 'fail', { status: 503, rawBody: '<h1>busy</h1>', contentType: 'text/html', path: '/items/media/1' });
    const statuses = [];
    for (const [method, pathname] of [
      ['GET', '/items/media/1'],
      ['GET', '/items/media/1'],
      ['POST', '/items/media_person_2'],
      ['POST', '/items/media_person'],
      ['GET', '/items/media_person'],
      ['POST', '/items/media_person_1'],
      ['POST', '/items/media_person'],
    ]) {
      const r = await fetch(server.origin + pathname, { method, headers: ANNA, body: method === 'POST' ? '{}' : undefined });
      statuses.push([r.status, r.headers.get('content-type'), await r.text()]);
    }
    assert.deepEqual(statuses.map(([s]) => s), [503, 200, 400, 400, 200, 400, 400]);
    assert.deepEqual(statuses[0].slice(1), ['text/html', '<h1>busy</h1>']);
    // The first POST was let through (after: 1) and failed on its own merits; the second was
    // the rule's first failure, with the message as the body.
    assert.match(JSON.parse(statuses[2][2]).message, /media_id/);
    assert.equal(statuses[3][2], '{"message":"Nein"}');
    // Spent rules are gone: the last POST failed on its own merits (no person), not by the rule.
    assert.match(JSON.parse(statuses[6][2]).message, /media_id|person_id/);
    // 204 comes without a body and without a Content-Type.
    await server.control('POST', 'fail', { status: 204 });
    const r = await fetch(server.origin + '/items/media/1', { headers: ANNA });
    assert.deepEqual([r.status, r.headers.get('content-type'), await r.text()], [204, null, '']);
  });

  test('held requests wait until released; offline drops the connection', async () => {
    await server.control('POST', 'hang', { path: '/users/me' });
    let settled = false;
    const pending = call('GET', '/users/me?fields%5B0%5D=first_name').then((r) => ((settled = true), r));
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(settled, false);
    assert.deepEqual(await server.control('GET', 'held'), { held: 1 });
    assert.deepEqual(await server.control('POST', 'release'), { released: 1 });
    assert.deepEqual((await pending).body, { data: { first_name: 'Anna' } });

    await server.control('POST', 'offline', { offline: true });
    await assert.rejects(fetch(server.origin + '/users/me', { headers: ANNA }), TypeError);
    await server.control('POST', 'offline', { offline: false });
    assert.equal((await call('GET', '/users/me')).status, 200);
  });

  test('the log keeps method, path, raw query, headers and body of every request', async () => {
    await call('POST', '/items/person?x=%5B1%5D+2', { names: names('Jörg', 'Weiß') });
    await fetch(server.origin + '/users/me', { method: 'OPTIONS', headers: { Origin: 'http://kelvaro.localhost:1' } });
    const [post] = await server.requests();
    assert.equal(post.method, 'POST');
    assert.equal(post.path, '/items/person');
    assert.equal(post.query, 'x=%5B1%5D+2');
    assert.deepEqual(post.params, { x: '[1]+2' });
    assert.equal(post.headers.authorization, ANNA.Authorization);
    assert.deepEqual(post.body, { names: names('Jörg', 'Weiß') });
    assert.equal((await server.requests()).length, 1);
    assert.deepEqual((await server.requests({ all: true })).map((r) => r.method), ['POST', 'OPTIONS']);
    await server.clearRequests();
    assert.deepEqual(await server.requests({ all: true }), []);
  });

  test('preflights let the two headers of the program through and nothing else', async () => {
    const preflight = (headers) =>
      fetch(server.origin + '/items/person', {
        method: 'OPTIONS',
        headers: { Origin: 'http://kelvaro.localhost:4711', 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': headers },
      });
    const ok = await preflight('authorization,content-type');
    assert.equal(ok.status, 204);
    assert.equal(ok.headers.get('access-control-allow-origin'), 'http://kelvaro.localhost:4711');
    assert.match(ok.headers.get('access-control-allow-methods'), /PATCH/);
    assert.equal((await preflight('authorization,x-extra')).status, 403);
  });
});

describe('release file server stand-in', () => {
  let server;
  before(async () => {
    server = await startReleaseServer();
  });
  after(async () => {
    assert.deepEqual(await server.stop(), { code: 0, signal: null });
  });

  test('answers the text that is set, a 404 with an empty body without one, readable from any origin', async () => {
    const get = async () => {
      const r = await fetch(server.origin + '/kelvaro/version.txt', { headers: { Origin: 'http://kelvaro.localhost:1' } });
      return [r.status, await r.text(), r.headers.get('access-control-allow-origin')];
    };
    const cases = [
      [undefined, [404, '', 'http://kelvaro.localhost:1']],
      [{ text: '1.0.0\n' }, [200, '1.0.0\n', 'http://kelvaro.localhost:1']],
      [{ text: '   ' }, [200, '   ', 'http://kelvaro.localhost:1']],
      [{ text: 'Wartung', status: 503 }, [503, 'Wartung', 'http://kelvaro.localhost:1']],
      [{ text: null }, [404, '', 'http://kelvaro.localhost:1']],
    ];
    for (const [set, expected] of cases) {
      if (set) await server.control('POST', 'version', set);
      assert.deepEqual(await get(), expected, JSON.stringify(set));
    }
    assert.equal((await server.requests()).length, cases.length);
  });

  test('as a static host: Last-Modified a month old and no Cache-Control, 304 to a matching If-Modified-Since, 501 to OPTIONS', async () => {
    await server.reset();
    await server.control('POST', 'static', { static: true });
    await server.control('POST', 'version', { text: '1.0.0\n' });
    const url = server.origin + '/kelvaro/version.txt';
    const origin = { Origin: 'http://kelvaro.localhost:1' };
    const first = await fetch(url, { headers: origin });
    assert.deepEqual([first.status, await first.text(), first.headers.get('cache-control')], [200, '1.0.0\n', null]);
    assert.equal(first.headers.get('access-control-allow-origin'), 'http://kelvaro.localhost:1');
    const modified = first.headers.get('last-modified');
    const age = Date.now() - Date.parse(modified);
    assert.ok(age > 29 * 86400e3 && age < 31 * 86400e3, modified);

    const since = async (date) => (await fetch(url, { headers: { ...origin, 'If-Modified-Since': date } })).status;
    assert.equal(await since(modified), 304);
    assert.equal(await since(new Date(Date.parse(modified) - 1000).toUTCString()), 200);
    // A new text is a newer file, even when it is set within the same second.
    await server.control('POST', 'version', { text: '1.0.1\n' });
    const second = await fetch(url, { headers: { ...origin, 'If-Modified-Since': modified } });
    assert.deepEqual([second.status, await second.text()], [200, '1.0.1\n']);
    assert.ok(Date.parse(second.headers.get('last-modified')) > Date.parse(modified));

    const preflight = await fetch(url, {
      method: 'OPTIONS',
      headers: { ...origin, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'x-kzv' },
    });
    assert.equal(preflight.status, 501);
    assert.equal((await fetch(server.origin + '/kelvaro/anderes.txt')).status, 404);
    // Back to the stand-in's own answers, which no cache keeps.
    await server.reset();
    await server.control('POST', 'version', { text: '1.0.0' });
    assert.equal((await fetch(url)).headers.get('cache-control'), 'no-store');
  });
});
