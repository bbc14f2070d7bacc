// The importer page end to end, signed in through the start gate: a .kzv file dropped on the
// window, the media record's titles looked up on the content stand-in, the data to enter by
// hand, the confirmation, and the run against the stand-in with one role record refused.
import assert from 'node:assert/strict';
import { mkdir, readFile, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { runningStep } from '../lib/page-probes.mjs';
import { sixtyRoles } from '../lib/documents.mjs';
import { screenshot } from './lib/browser.mjs';
import { repoRoot } from './lib/harness.mjs';
import { DEFAULT_KEY, openSignedIn, startStandIns } from './lib/signed-in.mjs';
import { kzvBytes } from './lib/kzv.mjs';
import { dropOnZone, until } from './lib/wait.mjs';
import { person } from './lib/persons.mjs';

const MEDIA_ID = 4711;
const REFUSED = 'Invalid payload. "episodes" must not be empty.';
const fixtures = path.join(repoRoot, 'tests/e2e/fixtures/importer');
const items = async (content, collection) => (await content.control('GET', `items/${collection}`)).data;

// The document as the converter saves it: two roles linked, one person still to be created.
const doc = JSON.parse(await readFile(path.join(fixtures, 'moby-dick.json'), 'utf8'));

const rowsOf = (page, heading) =>
  page
    .locator('div.w-full', { has: page.getByRole('heading', { name: heading, exact: true }) })
    .last()
    .locator('table tr')
    .evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim())));

// The stand-ins given three persons and the media record, the importer page open and signed in,
// and the document written as a .kzv file in the home folder.
async function openImporter(standIns) {
  const { content } = standIns;
  await content.control('POST', 'persons', {
    persons: [person(2, 'Lena', 'Schäfer'), person(4, 'Björn', 'Krämer'), person(7, 'Sören', 'Lüdtke')],
  });
  await content.control('POST', 'media', {
    media: [{ id: MEDIA_ID, titleDe: 'Moby Dick', titleOriginal: 'Moby-Dick', titleOriginalRomanized: '' }],
  });
  const app = await openSignedIn(standIns, { pathname: '/import' });
  const file = path.join(app.harness.home.root, 'Moby Dick.kzv');
  await writeFile(file, await kzvBytes(doc));
  return { app, file };
}

describe('importing a .kzv file on the importer page', () => {
  let standIns;
  let app;
  let file;
  before(async () => {
    standIns = await startStandIns();
    ({ app, file } = await openImporter(standIns));
  });
  after(async () => {
    await app?.close();
    await standIns?.stop();
  });

  test('a refused drop is named; a good one shows the title and the data to enter by hand', async () => {
    const { page, harness } = app;
    await page.getByText('Ziehe eine KZV-Datei hierher').waitFor();
    await dropOnZone(harness, page, [path.join(harness.home.root, 'liste.tsv')], { x: 40, y: 200 });
    await page.getByRole('status').filter({ hasText: 'Nur .kzv Dateien sind erlaubt.' }).waitFor();
    assert.match(await page.getByRole('status').textContent(), /Fehler/);

    await standIns.content.clearRequests();
    await harness.dragEnter([file], { x: 40, y: 200 });
    await dropOnZone(harness, page, [file], { x: 40, y: 200 });
    await page.getByText('Moby Dick / Moby-Dick').waitFor();
    assert.equal(await page.getByRole('status').count(), 0, 'the intake error is gone');
    assert.equal(await page.getByLabel('Medien-ID').inputValue(), String(MEDIA_ID));

    const [lookup, ...others] = await standIns.content.requests();
    assert.deepEqual(others, []);
    assert.equal(lookup.method, 'GET');
    assert.equal(lookup.path, `/items/media/${MEDIA_ID}`);
    assert.equal(lookup.query, 'fields%5B0%5D=titleDe&fields%5B1%5D=titleOriginal&fields%5B2%5D=titleOriginalRomanized');
    assert.equal(lookup.headers.authorization, `Bearer ${DEFAULT_KEY}`);

    assert.deepEqual(await rowsOf(page, 'Studios'), [['Firmenname', 'Episoden', 'Hinweise'], ['Hafenton Studio', '1-8', '']]);
    assert.deepEqual(await rowsOf(page, 'Publisher'), [['Firmenname', 'Episoden', 'Hinweise'], ['Walfang Medien', '', 'DVD']]);
    assert.deepEqual(await rowsOf(page, 'Weitere Metadaten'), [['Feld', 'Wert'], ['Sender', 'Kanal 5']]);
    assert.deepEqual(await rowsOf(page, 'Flags'), [['Flag', 'Status'], ['Kinofassung', '']]);

    // A second file dropped now changes nothing.
    await harness.dragDrop([file], { x: 40, y: 200 });
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await standIns.content.requests(), [lookup]);

    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await screenshot(page, `importer-preparation-${scheme}`);
    }
    await page.emulateMedia({ colorScheme: 'light' });
  });

  test('after the confirmation the run goes step by step; the refused record fails and the run goes on', async () => {
    const { page } = app;
    const { content } = standIns;
    const weiter = page.getByRole('button', { name: 'Weiter', exact: true });
    assert.equal(await weiter.isDisabled(), true);
    await page.getByText('Ich habe die Daten eingepflegt UND den Eintrag gespeichert.').click();
    await weiter.click();

    const labels = [
      'Person anlegen: Ole Brandt',
      'Benannte Rolle anlegen: Kapitän Ahab (Björn Krämer)',
      'Benannte Rolle anlegen: Starbuck (Lena Schäfer)',
      'Benannte Rolle anlegen: Ishmael (Ole Brandt)',
      'Ensemble-Eintrag anlegen: Sören Lüdtke',
      'Crew-Eintrag anlegen: Ole Brandt als Dialogbuch',
      'Medien-Timestamp aktualisieren',
    ];
    await page.getByRole('heading', { name: 'Schritte' }).waitFor();
    assert.deepEqual(await rowsOf(page, 'Schritte'), labels.map((l) => ['⬜', l, 'Ausstehend']));
    const starten = page.getByRole('button', { name: 'Starten', exact: true });
    assert.equal(await starten.isDisabled(), false);

    await content.clearRequests();
    // The second named role is refused; the ensemble entry is held to look at the run mid-way.
    await content.control('POST', 'fail', { method: 'POST', path: '/items/media_person', after: 1, status: 400, message: REFUSED });
    await content.control('POST', 'hang', { method: 'POST', path: '/items/media_person_1' });
    const started = Date.now();
    await starten.click();
    await page.getByRole('status').filter({ hasText: 'Der Import läuft. Bitte warte, bis alle Schritte abgeschlossen sind. Schließe auf keinen Fall das Fenster.' }).waitFor();
    assert.equal(await starten.isDisabled(), true);

    await until(() => content.control('GET', 'held').then((r) => r.held), (n) => n === 1, 'the ensemble record is held');
    const midway = await until(
      () => rowsOf(page, 'Schritte'),
      (rows) => rows[4][0] === '⏳',
      'the table shows the held step in progress',
    );
    assert.deepEqual(midway.map((r) => [r[0], r[2]]), [
      ['✅', 'Abgeschlossen'],
      ['✅', 'Abgeschlossen'],
      ['❌', 'Fehlgeschlagen'],
      ['✅', 'Abgeschlossen'],
      ['⏳', 'In Bearbeitung...'],
      ['⬜', 'Ausstehend'],
      ['⬜', 'Ausstehend'],
    ]);
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await screenshot(page, `importer-running-${scheme}`);
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await content.control('POST', 'release');

    await page.getByRole('status').filter({ hasText: 'Import abgeschlossen mit Fehlern' }).waitFor();
    assert.deepEqual(await rowsOf(page, 'Schritte'), labels.map((l, i) => (i === 2 ? ['❌', l, 'Fehlgeschlagen'] : ['✅', l, 'Abgeschlossen'])));
    assert.equal(await starten.isDisabled(), true);
    await screenshot(page, 'importer-finished-light');

    // What reached the stand-in, one request per step, in plan order.
    const sent = await content.requests();
    const ole = (await items(content, 'person')).find((p) => p.name === 'Ole Brandt');
    assert.ok(ole, 'the new person exists');
    const role = (person_id, r) => ({
      media_id: MEDIA_ID, person_id, roleName: r.roleName, originalVoice: r.originalVoice,
      sourceQuality: r.sourceQuality, roleType: r.roleType, episodes: r.episodes,
    });
    const [ahab, starbuck, ishmael] = doc.namedRoles;
    const [matrosen] = doc.ensembleRoles;
    const [dialogbuch] = doc.crewRoles;
    assert.deepEqual(sent.slice(0, -1).map((r) => [r.method, r.path, r.body]), [
      ['POST', '/items/person', { names: [{ firstName: 'Ole', lastName: 'Brandt', artistName: true, default: true, birthName: false, nickname: false, realName: false }] }],
      ['POST', '/items/media_person', role(4, ahab)],
      ['POST', '/items/media_person', role(2, starbuck)],
      ['POST', '/items/media_person', role(ole.id, ishmael)],
      ['POST', '/items/media_person_1', { media_id: MEDIA_ID, person_id: 7, sourceQuality: matrosen.sourceQuality, episodes: matrosen.episodes, additionalInfo: matrosen.note }],
      ['POST', '/items/media_person_2', { media_id: MEDIA_ID, person_id: ole.id, role: 'Dialogbuch', sourceQuality: dialogbuch.sourceQuality, episodes: dialogbuch.episodes, additionalInfo: dialogbuch.note }],
    ]);
    const patch = sent.at(-1);
    assert.deepEqual([patch.method, patch.path, Object.keys(patch.body)], ['PATCH', `/items/media/${MEDIA_ID}`, ['updatedAt']]);
    assert.ok(Number.isInteger(patch.body.updatedAt) && patch.body.updatedAt >= started && patch.body.updatedAt <= Date.now());
    for (const r of sent) assert.equal(r.headers.authorization, `Bearer ${DEFAULT_KEY}`, r.path);

    assert.equal((await items(content, 'media_person')).length, 2);
    assert.equal((await items(content, 'media')).find((m) => m.id === MEDIA_ID).updatedAt, patch.body.updatedAt);
  });
});

describe('the importer page with a media id edited, then a run without faults', () => {
  let standIns;
  let app;
  before(async () => {
    let file;
    standIns = await startStandIns();
    ({ app, file } = await openImporter(standIns));
    await dropOnZone(app.harness, app.page, [file], { x: 40, y: 200 });
    await app.page.getByText('Moby Dick / Moby-Dick').waitFor();
  });
  after(async () => {
    await app?.close();
    await standIns?.stop();
  });

  test('the root declares the colour scheme, and the number field of the settings card follows it', async () => {
    const { page } = app;
    const field = page.getByLabel('Medien-ID');
    const card = page.locator('div.w-full', { has: page.getByRole('heading', { name: 'Einstellungen', exact: true }) }).last();
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      const declared = await field.evaluate((f) => [getComputedStyle(document.documentElement).colorScheme, getComputedStyle(f).colorScheme]);
      assert.deepEqual(declared, [scheme, scheme]);
      // The field's spin buttons show while the pointer rests on it.
      await field.hover();
      await screenshot(page, `importer-settings-${scheme}`, { clip: await card.boundingBox() });
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await page.mouse.move(0, 300);
  });

  test('a media id that the server does not hold shows "Medien-Eintrag nicht gefunden." and keeps "Weiter" disabled', async () => {
    const { page } = app;
    const weiter = page.getByRole('button', { name: 'Weiter', exact: true });
    await page.getByText('Ich habe die Daten eingepflegt UND den Eintrag gespeichert.').click();
    assert.equal(await weiter.isDisabled(), false);

    await standIns.content.clearRequests();
    const field = page.getByLabel('Medien-ID');
    await field.fill('4712');
    await field.blur();
    await page.getByText('Medien-Eintrag nicht gefunden.').waitFor();
    assert.equal(await page.getByText('Moby Dick / Moby-Dick').count(), 0);
    assert.equal(await weiter.isDisabled(), true);
    assert.deepEqual((await standIns.content.requests()).map((r) => [r.method, r.path]), [['GET', '/items/media/4712']]);

    // The held record found again opens the way on.
    await field.fill(String(MEDIA_ID));
    await field.blur();
    await page.getByText('Moby Dick / Moby-Dick').waitFor();
    assert.equal(await page.getByText('Medien-Eintrag nicht gefunden.').count(), 0);
    assert.equal(await weiter.isDisabled(), false);
  });

  test('a run in which every step succeeds ends with "Import erfolgreich abgeschlossen" and the server holds the records', async () => {
    const { page } = app;
    const { content } = standIns;
    await page.getByRole('button', { name: 'Weiter', exact: true }).click();
    await page.getByRole('button', { name: 'Starten', exact: true }).click();
    await page.getByRole('status').filter({ hasText: 'Import erfolgreich abgeschlossen' }).waitFor();
    await page
      .getByRole('status')
      .getByText('Alle Schritte wurden erfolgreich abgeschlossen. Bitte überprüfe den Eintrag im CMS und schalte ihn bei Bedarf frei.')
      .waitFor();
    const steps = await rowsOf(page, 'Schritte');
    assert.equal(steps.length, 7);
    assert.deepEqual(steps.map((r) => [r[0], r[2]]), steps.map(() => ['✅', 'Abgeschlossen']));

    const ole = (await items(content, 'person')).find((p) => p.name === 'Ole Brandt');
    assert.ok(ole, 'the new person exists');
    const roles = await items(content, 'media_person');
    assert.deepEqual(
      roles.map((r) => [r.media_id, r.person_id, r.roleName]).sort((a, b) => a[1] - b[1]),
      [[MEDIA_ID, 2, 'Starbuck'], [MEDIA_ID, 4, 'Kapitän Ahab'], [MEDIA_ID, ole.id, 'Ishmael']].sort((a, b) => a[1] - b[1]),
    );
    assert.deepEqual((await items(content, 'media_person_1')).map((r) => [r.media_id, r.person_id]), [[MEDIA_ID, 7]]);
    assert.deepEqual(
      (await items(content, 'media_person_2')).map((r) => [r.media_id, r.person_id, r.role]),
      [[MEDIA_ID, ole.id, 'Dialogbuch']],
    );
    assert.ok(Number.isInteger((await items(content, 'media')).find((m) => m.id === MEDIA_ID).updatedAt));
  });
});

describe('a .kzv file that cannot be read is refused in German', () => {
  const LEAD = 'Die KZV-Datei konnte nicht gelesen werden: ';
  // Words of the decoder's and the host's error texts, none of which the editors should see.
  const ENGLISH = /\b(offset|dataview|insufficient|data|extra|bytes?|found|buffer|unrecognized|type|key|failed|error|open|read|path|file|such|directory|os)\b/i;

  // Bytes that look like noise, the same in every run.
  const noise = (length) => {
    let seed = 0x2545f491;
    return Uint8Array.from({ length }, () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 24));
  };

  let standIns;
  let app;
  let file;
  before(async () => {
    standIns = await startStandIns();
    ({ app, file } = await openImporter(standIns));
  });
  after(async () => {
    await app?.close();
    await standIns?.stop();
  });

  test('an empty, cut-off, noisy or unopenable file is named, and a fresh drop zone takes the next one', async () => {
    const { page, harness, browser } = app;
    const home = harness.home.root;
    const whole = await kzvBytes(doc);
    // Each case: the file dropped, how it is made, the reason shown, and a word of the technical
    // text that goes to the console instead.
    const cases = [
      ['leer.kzv', (at) => writeFile(at, new Uint8Array()), 'Die Datei ist leer.', 'Offset is outside the bounds'],
      ['abgeschnitten.kzv', (at) => writeFile(at, whole.subarray(0, whole.length - 4)), 'Die Datei ist unvollständig oder beschädigt.', 'Insufficient data'],
      ['rauschen.kzv', (at) => writeFile(at, noise(64)), 'Die Datei ist unvollständig oder beschädigt.', 'MessagePack'],
      ['x.kzv', (at) => symlink(path.join(home, 'gibt-es-nicht'), at), 'Die Datei konnte nicht geöffnet werden.', 'No such file or directory'],
      ['ordner.kzv', (at) => mkdir(at), 'Die Datei konnte nicht geöffnet werden.', 'Is a directory'],
    ];
    await page.getByText('Ziehe eine KZV-Datei hierher').waitFor();
    for (const [name, make, reason, logged] of cases) {
      const at = path.join(home, name);
      await make(at);
      const logStart = browser.consoleLines.length;
      const zone = await dropOnZone(harness, page, [at], { x: 40, y: 200 });
      // The zone that took the file goes with its waiting state, and with it the notice of the
      // case before: the notice looked for below is this drop's own.
      await page.waitForFunction((area) => !area.isConnected, zone);
      const notice = page.getByRole('status').filter({ hasText: LEAD });
      await notice.waitFor();
      assert.equal(await notice.locator('strong').textContent(), 'Fehler', name);
      assert.equal((await notice.locator('strong + div').textContent()).trim(), LEAD + reason, name);
      const shown = await notice.textContent();
      assert.doesNotMatch(shown, ENGLISH, name);
      assert.ok(!shown.includes(home), `${name}: the path is not shown`);
      await page.getByText('Ziehe eine KZV-Datei hierher').waitFor();

      const logLines = await until(
        async () => browser.consoleLines.slice(logStart).filter((line) => line.startsWith('error:') && line.includes(at)),
        (lines) => lines.length === 1,
        `${name}: the technical text in the console`,
      );
      assert.ok(logLines[0].includes(logged), `${name}: ${logLines[0]}`);
      if (name === 'abgeschnitten.kzv') await screenshot(page, 'importer-damaged-file-light');
    }

    // The zone after the last failure still takes a good file.
    await dropOnZone(harness, page, [file], { x: 40, y: 200 });
    await page.getByText('Moby Dick / Moby-Dick').waitFor();
    assert.equal(await page.getByRole('status').count(), 0, 'the intake error is gone');
  });
});

describe('the list of steps follows a long run', () => {
  let standIns;
  let app;
  before(async () => {
    standIns = await startStandIns();
    const { content } = standIns;
    await content.control('POST', 'persons', { persons: [person(2, 'Lena', 'Schäfer')] });
    await content.control('POST', 'media', {
      media: [{ id: MEDIA_ID, titleDe: 'Moby Dick', titleOriginal: 'Moby-Dick', titleOriginalRomanized: '' }],
    });
    app = await openSignedIn(standIns, { pathname: '/import' });
  });
  after(async () => {
    await app?.close();
    await standIns?.stop();
  });

  test('the step in progress stays in view, the focus stays in the list, and a wheel up hands the list back', async () => {
    const { page, harness } = app;
    const { content } = standIns;
    // Sixty roles and the media record's step; every write takes about 150 ms, as over a network.
    const file = path.join(harness.home.root, 'Einundsechzig.kzv');
    await writeFile(file, await kzvBytes(sixtyRoles(MEDIA_ID)));
    await page.getByText('Ziehe eine KZV-Datei hierher').waitFor({ timeout: 30000 });
    await dropOnZone(harness, page, [file], { x: 40, y: 200 });
    await page.getByText('Moby Dick / Moby-Dick').waitFor();
    await page.getByText('Ich habe die Daten eingepflegt UND den Eintrag gespeichert.').click();
    await page.getByRole('button', { name: 'Weiter', exact: true }).click();
    await page.locator('[data-kzv-steps] tr').nth(60).waitFor();
    // "Weiter" is gone with its view: the list of steps has the focus, not the page.
    assert.equal((await page.evaluate(runningStep)).focused, true, 'the plan has the focus once it shows');
    await content.control('POST', 'slow', { method: 'POST', path: '/items/media_person', ms: 150, count: null });
    // The plan read a little way down before the start: the run brings its first step back.
    const list = await page.locator('[data-kzv-importer="importing"] [role="region"]').boundingBox();
    await page.mouse.move(list.x + list.width / 2, list.y + list.height / 2);
    await page.mouse.wheel(0, 300);
    const scrollTop = () => page.evaluate(() => document.querySelector('[data-kzv-importer="importing"] [role="region"]').scrollTop);
    let before = -1;
    await until(
      async () => [before, (before = await scrollTop())],
      ([was, now]) => now > 0 && now === was,
      'the plan scrolled and standing',
    );

    await page.getByRole('button', { name: 'Starten', exact: true }).click();
    // Followed: every sample with a step in progress shows its row, and the run's notice in the
    // list keeps the focus.
    const samples = [];
    for (;;) {
      const s = await page.evaluate(runningStep);
      if (s.index !== null) samples.push(s);
      if (s.index !== null && s.index >= 30) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual(samples.filter((s) => !s.inView || !s.onNotice), [], 'the running row in view, the focus on the run\'s notice in the list');
    assert.ok(samples.some((s) => s.scrollTop > 0), 'the list scrolled to follow the run');
    await screenshot(page, 'importer-run-followed');

    // A wheel up on the list: the editor reads back, and the list is theirs until the run ends.
    await page.mouse.move(list.x + list.width / 2, list.y + list.height / 2);
    await page.mouse.wheel(0, -200);
    const read = await until(() => page.evaluate(runningStep), (s) => s.scrollTop < samples.at(-1).scrollTop, 'the wheel scrolls the list up');
    const later = await until(
      () => page.evaluate(runningStep),
      (s) => s.ended || (s.index !== null && s.index >= read.index + 15),
      'the run goes on',
      30000,
    );
    assert.equal(later.scrollTop, read.scrollTop, 'the list stays where the wheel left it');
    assert.equal(later.inView, false, 'the running row has left the view');
    assert.equal(later.onNotice, true, 'the focus stays on the run\'s notice in the list');
    await page.getByRole('status').filter({ hasText: 'Import erfolgreich abgeschlossen' }).waitFor({ timeout: 30000 });
  });
});
