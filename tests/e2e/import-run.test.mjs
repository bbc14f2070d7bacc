// An import run end to end: a dropped cast list is linked against the rebuilt directory, then
// imported into the content server stand-in by the runner in the page, one request at a time.
import assert from 'node:assert/strict';
import { copyFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startContentServer } from './people-lib/content.mjs';
import { openDirectoryPage, rebuildInPage } from './people-lib/page.mjs';
import { repoRoot } from './lib/harness.mjs';

const KEY = 'kzv-test-key-jonas';
const MEDIA_ID = 4711;

const person = (id, name, first, last) => ({
  id,
  name,
  names: [{ firstName: first, lastName: last, artistName: true, default: true, birthName: false, nickname: false, realName: false }],
});

const directory = [
  person(2, 'Lena Schäfer', 'Lena', 'Schäfer'),
  person(4, 'Björn Krämer', 'Björn', 'Krämer'),
  person(6, 'Käthe von Arnsberg', 'Käthe', 'von Arnsberg'),
  person(7, 'Sören Lüdtke', 'Sören', 'Lüdtke'),
  person(9, 'Grete Müller-Lang', 'Grete', 'Müller'),
  person(11, 'Ömer Yıldız', 'Ömer', 'Yıldız'),
  person(14, 'Maria Lindqvist', 'Maria', 'Lindqvist'),
];

const newPerson = (firstName, lastName) => ({
  names: [{ firstName, lastName, artistName: true, default: true, birthName: false, nickname: false, realName: false }],
});
const named = (person_id, roleName, originalVoice, sourceQuality, roleType, episodes) => ({
  media_id: MEDIA_ID, person_id, roleName, originalVoice, sourceQuality, roleType, episodes,
});
const ensemble = (person_id, sourceQuality, episodes, additionalInfo) => ({
  media_id: MEDIA_ID, person_id, sourceQuality, episodes, additionalInfo,
});
const crew = (person_id, role, sourceQuality, episodes, additionalInfo) => ({
  media_id: MEDIA_ID, person_id, role, sourceQuality, episodes, additionalInfo,
});

// What may reach the server, in this order: the two new persons get the ids 15 and 16.
const REFUSED = 'Invalid payload. "episodes" must not be empty.';
const expectedRequests = [
  ['POST', '/items/person', newPerson('Ole', 'Brandt')],
  ['POST', '/items/person', newPerson('', 'Nesrin')],
  ['POST', '/items/media_person', named(4, 'Kapitän Ahab', 'Gregory Peck', 'confirmed', 'main', '1-8')],
  ['POST', '/items/media_person', named(2, 'Starbuck', 'Leo Genn', 'probable', 'secondary', '1-3,5')],
  ['POST', '/items/media_person', named(9, 'Queequeg', 'Friedrich von Ledebur', 'confirmed', 'secondary', null)],
  ['POST', '/items/media_person', named(15, 'Ishmael', 'Richard Basehart', 'guess', 'main', '1-8')],
  ['POST', '/items/media_person', named(7, 'Pip', null, null, null, null)],
  ['POST', '/items/media_person_1', ensemble(11, 'confirmed', '2,4', 'Matrosen')],
  ['POST', '/items/media_person_1', ensemble(4, 'probable', '7', null)],
  ['POST', '/items/media_person_1', ensemble(16, null, null, null)],
  ['POST', '/items/media_person_2', crew(6, 'Dialogbuch', 'confirmed', '1-8', null)],
  ['POST', '/items/media_person_2', crew(14, 'Synchronregie', 'probable', '', 'nur Staffel 1')],
  ['POST', '/items/media_person_2', crew(15, 'Grete Müller', null, null, null)],
];

const expectedSteps = [
  ['createPerson', 'Person anlegen: Ole Brandt', 'completed'],
  ['createPerson', 'Person anlegen: Nesrin', 'completed'],
  ['createNamedRole', 'Benannte Rolle anlegen: Kapitän Ahab (Björn Krämer)', 'completed'],
  ['createNamedRole', 'Benannte Rolle anlegen: Starbuck (Lena Schäfer)', 'completed'],
  ['createNamedRole', 'Benannte Rolle anlegen: Queequeg (Grete Müller-Lang)', 'failed', `Error 400: ${REFUSED}`],
  ['createNamedRole', 'Benannte Rolle anlegen: Ishmael (Ole Brandt)', 'completed'],
  ['createNamedRole', 'Benannte Rolle anlegen: Erzähler ()', 'failed', 'Keine Person verlinkt'],
  ['createNamedRole', 'Benannte Rolle anlegen: Pip (Sören Lüdtke)', 'completed'],
  ['createEnsembleRole', 'Ensemble-Eintrag anlegen: Ömer Yıldız', 'completed'],
  ['createEnsembleRole', 'Ensemble-Eintrag anlegen: Björn Krämer', 'completed'],
  ['createEnsembleRole', 'Ensemble-Eintrag anlegen: Nesrin', 'completed'],
  ['createCrewRole', 'Crew-Eintrag anlegen: Käthe von Arnsberg als Dialogbuch', 'completed'],
  ['createCrewRole', 'Crew-Eintrag anlegen: Maria Lindqvist als Synchronregie', 'completed'],
  ['createCrewRole', 'Crew-Eintrag anlegen: - als Tonmeister', 'failed', 'Keine Person verlinkt'],
  ['createCrewRole', 'Crew-Eintrag anlegen: Ole Brandt als Grete Müller', 'completed'],
  ['updateMediaTimestamp', 'Medien-Timestamp aktualisieren', 'completed'],
];

const stepsInPage = (page) =>
  page.evaluate(() =>
    window.importer.getSteps().map((s) => [s.action, s.label, s.status, ...(s.data.error === undefined ? [] : [s.data.error])]),
  );

async function until(probe, check, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (check(value)) return value;
    if (Date.now() > end) assert.fail(`${what}: last seen ${JSON.stringify(value)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('importing a linked cast list into the content server', () => {
  let content;
  let app;
  before(async () => {
    content = await startContentServer();
    app = await openDirectoryPage(content);
    await content.addPersons(directory);
    await content.addMedia([{ id: MEDIA_ID, titleDe: 'Moby Dick', titleOriginal: 'Moby Dick', titleOriginalRomanized: '' }]);
    assert.equal((await rebuildInPage(app.page, KEY)).status, 'completed');
    const file = path.join(app.harness.home.root, 'Moby Dick.tsv');
    await copyFile(path.join(repoRoot, 'web/kzv/testdata/verlinkung.tsv'), file);
    await app.harness.dragDrop([file], { x: 10, y: 10 });
    await app.page.evaluate(async ([file, mediaId, key]) => {
      const doc = await window.kzvPeople.loadTsvFile(file);
      // One more unlinked entry whose name is a single word.
      doc.ensembleRoles.push({ germanVoice: 'Nesrin', episodes: null, sourceQuality: null, note: null, personLink: null, personLinkName: null });
      window.doc = doc;
      window.importer = new window.kzvPeople.KzvImporter(mediaId, doc, key);
    }, [file, MEDIA_ID, KEY]);
    await content.clearRequests();
  });
  after(async () => {
    await app?.close();
    await content?.stop();
  });

  test('the plan shows every step pending before the run', async () => {
    assert.deepEqual(
      await stepsInPage(app.page),
      expectedSteps.map(([action, label]) => [action, label, 'pending']),
    );
  });

  test('runs one request at a time, keeps a refused record as failed and ends with the media PATCH', async () => {
    // The third named role is refused; the first one is held to look at the run mid-way.
    await content.fail({ method: 'POST', path: '/items/media_person', after: 2, status: 400, message: REFUSED });
    await content.hang({ method: 'POST', path: '/items/media_person', count: 1 });
    const started = Date.now();
    await app.page.evaluate(() => {
      window.importer.nextStep();
    });

    await until(() => content.held(), (n) => n === 1, 'the first role record is held');
    // Nothing else goes out while it waits.
    await new Promise((r) => setTimeout(r, 300));
    const meanwhile = await content.requests();
    assert.deepEqual(meanwhile.map((r) => r.path), ['/items/person', '/items/person', '/items/media_person']);
    const midway = (await stepsInPage(app.page)).map((s) => s[2]);
    assert.deepEqual(midway, ['completed', 'completed', 'inProgress', ...Array(13).fill('pending')]);
    await content.release();

    const steps = await until(
      () => stepsInPage(app.page),
      (steps) => steps.every((s) => s[2] === 'completed' || s[2] === 'failed'),
      'the run ends',
    );
    assert.deepEqual(steps, expectedSteps);

    const sent = await content.requests();
    const patch = sent.at(-1);
    assert.deepEqual(
      sent.slice(0, -1).map((r) => [r.method, r.path, r.body]),
      expectedRequests,
    );
    // Members go out in the order the records name them.
    sent.slice(0, -1).forEach((r, i) => assert.deepEqual(Object.keys(r.body), Object.keys(expectedRequests[i][2]), r.path));
    assert.equal(patch.method, 'PATCH');
    assert.equal(patch.path, `/items/media/${MEDIA_ID}`);
    assert.deepEqual(Object.keys(patch.body), ['updatedAt']);
    assert.ok(Number.isInteger(patch.body.updatedAt) && String(patch.body.updatedAt).length === 13);
    assert.ok(patch.body.updatedAt >= started && patch.body.updatedAt <= Date.now());
    for (const r of sent) {
      assert.equal(r.headers.authorization, `Bearer ${KEY}`);
      assert.equal(r.headers['content-type'], 'application/json');
    }

    // What the server now holds.
    const persons = await content.items('person');
    assert.deepEqual(persons.filter((p) => p.id > 14).map((p) => [p.id, p.name]), [[15, 'Ole Brandt'], [16, 'Nesrin']]);
    assert.equal((await content.items('media_person')).length, 4);
    assert.equal((await content.items('media_person_1')).length, 3);
    assert.equal((await content.items('media_person_2')).length, 3);
    assert.equal((await content.items('media')).find((m) => m.id === MEDIA_ID).updatedAt, patch.body.updatedAt);

    // The new ids landed in the document's own entries.
    const links = await app.page.evaluate(() => ({
      ishmael: window.doc.namedRoles[3].personLink,
      nesrin: window.doc.ensembleRoles[2].personLink,
      crew: window.doc.crewRoles[3].personLink,
    }));
    assert.deepEqual(links, { ishmael: 15, nesrin: 16, crew: 15 });
  });
});
