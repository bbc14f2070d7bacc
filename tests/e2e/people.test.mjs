// The local person directory end to end: the rebuild, the lookups and the automatic linker in
// the page, against the real host's path, file-access and SQL services and the content server
// stand-in.
import assert from 'node:assert/strict';
import { copyFile, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';

import { startContentServer } from './people-lib/content.mjs';
import { openDirectoryPage, rebuildInPage, tableInPage } from './people-lib/page.mjs';
import { repoRoot } from './lib/harness.mjs';

const KEY = 'kzv-test-key-anna';

const person = (id, name, names) => ({
  id,
  name,
  names: names.map(([firstName, lastName]) => ({
    firstName, lastName, artistName: true, default: true, birthName: false, nickname: false, realName: false,
  })),
});

const personQueries = async (content) =>
  (await content.requests()).filter((r) => r.method === 'GET' && r.path === '/items/person');

describe('rebuilding kelvaro.db from the content server', () => {
  let content;
  let app;
  before(async () => {
    content = await startContentServer();
    app = await openDirectoryPage(content);
  });
  after(async () => {
    await app?.close();
    await content?.stop();
  });
  beforeEach(() => content.reset());

  test('an empty server completes at once: no page asked for, goal 0, an empty table', async () => {
    const result = await rebuildInPage(app.page, KEY);
    assert.equal(result.startedAs, 'in-progress');
    assert.equal(result.status, 'completed');
    assert.deepEqual(result.progress, { progress: 0, goal: 0 });
    const queries = await personQueries(content);
    assert.deepEqual(queries.map((r) => r.query), ['aggregate%5BcountDistinct%5D=id']);
    assert.deepEqual(await tableInPage(app.page), []);
    const meta = await tableInPage(app.page, 'SELECT fetchedAt FROM metadata');
    assert.equal(meta.length, 1);
    assert.match(meta[0].fetchedAt, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });

  test('1,001 persons come in three pages with offsets 0, 500 and 1,000, each with the key', async () => {
    await content.seedPersons(1001);
    const result = await rebuildInPage(app.page, KEY);
    assert.equal(result.status, 'completed');
    assert.deepEqual(result.progress, { progress: 1001, goal: 1001 });
    const queries = await personQueries(content);
    assert.deepEqual(queries.map((r) => r.query), [
      'aggregate%5BcountDistinct%5D=id',
      'fields%5B0%5D=%2A&limit=500&offset=0',
      'fields%5B0%5D=%2A&limit=500&offset=500',
      'fields%5B0%5D=%2A&limit=500&offset=1000',
    ]);
    for (const r of queries) {
      assert.equal(r.headers.authorization, `Bearer ${KEY}`);
      assert.equal(r.headers['content-type'], 'application/json');
    }
    // The gate's poll sees progress rise and never fall.
    for (let i = 1; i < result.seen.length; i++) assert.ok(result.seen[i].progress >= result.seen[i - 1].progress);
    const rows = await tableInPage(app.page);
    assert.equal(rows.length, 1001);
    const server = await content.items('person');
    assert.deepEqual(rows.map((r) => [r.id, r.primaryName]), server.map((p) => [p.id, p.name]));
    assert.ok(rows.every((r) => Number.isInteger(r.id)));
  });

  test('more persons on the pages than counted let progress pass the goal', async () => {
    await content.seedPersons(520);
    await content.setCount(450);
    const result = await rebuildInPage(app.page, KEY);
    assert.equal(result.status, 'completed');
    assert.deepEqual(result.progress, { progress: 500, goal: 450 });
    assert.deepEqual((await personQueries(content)).map((r) => r.params.offset).slice(1), ['0']);
  });

  test('builds names from the first and last names joined by ";", and counts the role lists', async () => {
    const cases = [
      [1, 'Lea von Arnsberg', [['Lea', 'von Arnsberg']], 'Lea von Arnsberg'],
      [2, 'Nesrin Yıldız', [['Nesrin', ''], ['', 'Yıldız']], 'Nesrin;Yıldız'],
      [3, 'Karl Brenner', [['Karl', 'Brenner'], ['', ''], ['Karl', 'Otto']], 'Karl Brenner;;Karl Otto'],
      [4, 'Ohne Namen', [['', '']], ''],
      [5, 'Tom Berg', [['', ''], ['Tom', 'Berg']], ';Tom Berg'],
    ];
    await content.addPersons(cases.map(([id, name, names]) => person(id, name, names)));
    await content.addMedia([{ id: 1, titleDe: 'Moby Dick' }]);
    // Role records give person 3 two named roles and one crew entry.
    for (const [collection, body] of [
      ['media_person', { media_id: 1, person_id: 3, roleName: 'Ahab' }],
      ['media_person', { media_id: 1, person_id: 3, roleName: 'Pip' }],
      ['media_person_2', { media_id: 1, person_id: 3, role: 'Regie' }],
    ]) {
      await app.page.evaluate(
        async ([origin, collection, body, key]) => {
          const r = await fetch(`${origin}/items/${collection}`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${key}` },
            body: JSON.stringify(body),
          });
          if (!r.ok) throw new Error(await r.text());
        },
        [content.origin, collection, body, KEY],
      );
    }
    assert.equal((await rebuildInPage(app.page, KEY)).status, 'completed');
    const rows = await tableInPage(app.page);
    assert.deepEqual(
      rows.map((r) => [r.id, r.names]),
      cases.map(([id, , , names]) => [id, names]),
    );
    assert.deepEqual(rows.find((r) => r.id === 3), {
      id: 3, primaryName: 'Karl Brenner', names: 'Karl Brenner;;Karl Otto', namedRoles: 2, ensembleRoles: 0, crew: 1,
    });
  });

  test('removes an existing kelvaro.db first, even one the linker still holds open', async () => {
    await content.addPersons([person(1, 'Alte Person', [['Alte', 'Person']])]);
    assert.equal((await rebuildInPage(app.page, KEY)).status, 'completed');
    // The linker leaves its pool open on the file.
    await app.page.evaluate(() => window.kzvPeople.autoLinkPeople({
      mediaId: null, namedRoles: [], ensembleRoles: [{ germanVoice: 'Alte Person', episodes: null, sourceQuality: null, note: null, personLink: null, personLinkName: null }],
      crewRoles: [], studios: [], publishers: [], metadata: [], flags: [],
    }));
    await content.reset();
    await content.addPersons([person(2, 'Neue Person', [['Neue', 'Person']])]);
    assert.equal((await rebuildInPage(app.page, KEY)).status, 'completed');
    assert.deepEqual((await tableInPage(app.page)).map((r) => r.primaryName), ['Neue Person']);
    assert.equal((await tableInPage(app.page, 'SELECT * FROM metadata')).length, 1);
    const integrity = await tableInPage(app.page, 'PRAGMA integrity_check');
    assert.deepEqual(integrity, [{ integrity_check: 'ok' }]);
  });

  test('a server that fails in the middle gives "failed", and a later rebuild starts clean', async () => {
    await content.seedPersons(700);
    // The count and the first page pass; the second page is refused.
    await content.fail({ method: 'GET', path: '/items/person', after: 2, status: 503, message: 'Service Unavailable' });
    const failed = await rebuildInPage(app.page, KEY);
    assert.equal(failed.status, 'failed');
    assert.deepEqual(failed.progress, { progress: 500, goal: 700 });
    assert.equal((await tableInPage(app.page)).length, 500, 'the persons stored so far stay');
    assert.deepEqual(await tableInPage(app.page, 'SELECT * FROM metadata'), []);

    const again = await rebuildInPage(app.page, KEY);
    assert.equal(again.status, 'completed');
    assert.deepEqual(again.progress, { progress: 700, goal: 700 });
    assert.equal((await tableInPage(app.page)).length, 700);
    assert.equal((await tableInPage(app.page, 'SELECT * FROM metadata')).length, 1);
  });

  test('a refused key fails the rebuild before any page', async () => {
    await content.seedPersons(3);
    const result = await rebuildInPage(app.page, 'kein-gueltiger-schluessel');
    assert.equal(result.status, 'failed');
    assert.deepEqual(result.progress, { progress: 0, goal: 0 });
    assert.equal((await personQueries(content)).length, 1);
  });
});

describe('lookups and linking against the rebuilt directory', () => {
  let content;
  let app;
  // Lower ids carry the names that must lose to an exact match.
  const directory = [
    person(1, 'Björn Krämer-Holt', [['Björn', 'Krämer'], ['Björn', 'Krämer-Holt']]),
    person(2, 'Lena Schäfer', [['Lena', 'Schäfer']]),
    person(4, 'Björn Krämer', [['Björn', 'Krämer']]),
    person(6, 'Käthe von Arnsberg', [['Käthe', 'von Arnsberg']]),
    person(7, 'Sören Lüdtke', [['Sören', 'Lüdtke'], ['Sören', 'L.']]),
    person(9, 'Grete Müller-Lang', [['Grete', 'Müller'], ['Grete', 'Müller-Lang']]),
    person(11, 'Ömer Yıldız', [['Ömer', 'Yıldız']]),
    person(14, 'Maria Lindqvist', [['Maria', 'Lindqvist']]),
    ...Array.from({ length: 20 }, (_, i) => person(100 + i, `Sprecherin ${i}`, [['Sprecherin', String(i)]])),
  ];
  before(async () => {
    content = await startContentServer();
    app = await openDirectoryPage(content);
    await content.addPersons(directory);
    assert.equal((await rebuildInPage(app.page, KEY)).status, 'completed');
  });
  after(async () => {
    await app?.close();
    await content?.stop();
  });

  const find = (name) =>
    app.page.evaluate(async (name) => {
      const db = await window.kzvPeople.openPeopleDatabase();
      return window.kzvPeople.findPersonByName(name, db);
    }, name);

  test('findPersonByName prefers the exact primary name, then the first id whose names hold it', async () => {
    const cases = [
      ['Björn Krämer', 4],
      ['björn krämer', 1],
      ['Grete Müller', 9],
      ['Mar_a', 14],
      ['Sören%Lüdtke', 7],
      ['SÖREN', null],
      ['Niemand', null],
      ['', null],
    ];
    for (const [name, id] of cases) assert.equal((await find(name)).id, id, name);
  });

  test('searchPeople gives at most 15 rows, lowest ids first', async () => {
    const rows = await app.page.evaluate(async () => {
      const db = await window.kzvPeople.openPeopleDatabase();
      return {
        all: await window.kzvPeople.searchPeople('', db),
        sprecher: await window.kzvPeople.searchPeople('sprecherin', db),
        one: await window.kzvPeople.searchPeople('Lindq', db),
      };
    });
    assert.deepEqual(rows.all.map((r) => r.id), [1, 2, 4, 6, 7, 9, 11, 14, 100, 101, 102, 103, 104, 105, 106]);
    assert.deepEqual(rows.sprecher.map((r) => r.id), Array.from({ length: 15 }, (_, i) => 100 + i));
    assert.deepEqual(rows.one, [{ id: 14, primaryName: 'Maria Lindqvist', names: 'Maria Lindqvist' }]);
  });

  test('loadTsvFile links a dropped cast list against the directory', async () => {
    const file = path.join(app.harness.home.root, 'Moby Dick.tsv');
    await copyFile(path.join(repoRoot, 'web/kzv/testdata/verlinkung.tsv'), file);
    // Until it is dropped, the file lies outside every scope.
    await assert.rejects(
      app.page.evaluate((file) => window.kzvPeople.loadTsvFile(file), file),
      /forbidden path/,
    );
    await app.harness.dragDrop([file], { x: 10, y: 10 });
    const doc = await app.page.evaluate((file) => window.kzvPeople.loadTsvFile(file), file);
    assert.equal(doc.mediaId, 0x1a2b);
    const links = (list, name) => list.map((e) => [e[name], e.personLink, e.personLinkName]);
    assert.deepEqual(links(doc.namedRoles, 'germanVoice'), [
      ['Björn Krämer', 4, 'Björn Krämer'],
      ['Lena Schäfer', 2, 'Lena Schäfer'],
      ['Grete Müller', 9, 'Grete Müller-Lang'],
      ['Ole Brandt', null, null],
      ['', null, null],
      ['sören lüdtke', 7, 'Sören Lüdtke'],
    ]);
    assert.deepEqual(links(doc.ensembleRoles, 'germanVoice'), [
      ['Ömer Yıldız', 11, 'Ömer Yıldız'],
      ['Björn Krämer', 4, 'Björn Krämer'],
    ]);
    assert.deepEqual(links(doc.crewRoles, 'person'), [
      ['Käthe von Arnsberg', 6, 'Käthe von Arnsberg'],
      ['Mar_a Lindqvist', 14, 'Maria Lindqvist'],
      [null, null, null],
      ['Ole Brandt', null, null],
    ]);
    assert.equal((await readFile(file)).subarray(0, 3).toString('hex'), 'efbbbf', 'the fixture starts with a byte order mark');
  });
});
