// What a screen reader is given on the converter and the importer, read from Chromium's computed
// accessibility tree: controls that name whose they are, the field that is described by what it
// found, and the news of a drop and of a run told by live regions that stood before their text
// changed. A region that appears together with its text is, as a rule, not spoken by Orca on
// WebKitGTK, so every region here is taken from the page before the change that it tells of.
import assert from 'node:assert/strict';
import { copyFile, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { accessibilityOf } from './lib/ax.mjs';
import { screenshot } from './lib/browser.mjs';
import { repoRoot } from './lib/harness.mjs';
import { kzvBytes } from './lib/kzv.mjs';
import { person } from './lib/persons.mjs';
import { openSignedIn, startStandIns } from './lib/signed-in.mjs';
import { dropOnZone, until } from './lib/wait.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const castList = path.join(here, 'fixtures/converter/besetzung.tsv');
const importerDoc = JSON.parse(await readFile(path.join(repoRoot, 'tests/e2e/fixtures/importer/moby-dick.json'), 'utf8'));

const LIMIT_NOTE = 'Ergebnisse werden auf 15 begrenzt. Möglicherweise findest du im CMS mehr.';
const ONGOING = 'Der Import läuft. Bitte warte, bis alle Schritte abgeschlossen sind. Schließe auf keinen Fall das Fenster.';
const SUCCESS = 'Import erfolgreich abgeschlossen. Alle Schritte wurden erfolgreich abgeschlossen. Bitte überprüfe den Eintrag im CMS und schalte ihn bei Bedarf frei.';
const ERRORS = 'Import abgeschlossen mit Fehlern. Der Import wurde abgeschlossen, jedoch sind einige Schritte fehlgeschlagen. Bitte überprüfe die untenstehenden Schritte und führe sie ggf. manuell durch.';

// Keeps the live regions that the page holds now (in window.standingRegions), to be asked later
// whether the region that tells a piece of news is one of them.
const keepStandingRegions = (page) =>
  page.evaluate(() => {
    window.standingRegions = [...document.querySelectorAll('[aria-live]')];
    return window.standingRegions.map((r) => ({ live: r.getAttribute('aria-live'), text: r.textContent.trim() }));
  });
// The texts of those kept regions that are still in the page, blanks squeezed.
const standingTexts = (page) =>
  page.evaluate(() =>
    window.standingRegions.filter((r) => r.isConnected).map((r) => r.textContent.replace(/\s+/g, ' ').trim()),
  );
// Marks the kept region whose text is `text`, so that the accessibility tree can be asked about it.
const markStanding = (page, text) =>
  page.evaluate((text) => {
    for (const old of document.querySelectorAll('[data-test-standing]')) old.removeAttribute('data-test-standing');
    const region = window.standingRegions.find((r) => r.isConnected && r.textContent.replace(/\s+/g, ' ').trim() === text);
    region?.setAttribute('data-test-standing', '');
    return region !== undefined;
  }, text);

// Nobody on the list is called "Becker" but Johanna and Paul; with the persons from id 30 on,
// a search for "" finds more than the 15 it shows.
const directory = [
  person(2, 'Lena', 'Schäfer'),
  person(4, 'Björn', 'Krämer'),
  person(6, 'Käthe', 'von Arnsberg'),
  person(7, 'Sören', 'Lüdtke'),
  { ...person(9, 'Grete', 'Müller'), name: 'Grete Müller-Lang' },
  person(11, 'Ömer', 'Yıldız'),
  person(14, 'Maria', 'Lindqvist'),
  person(21, 'Johanna', 'Becker'),
  person(23, 'Paul', 'Becker'),
  ...[['Ida', 'Winter'], ['Karl', 'Ostermann'], ['Nele', 'Brandt'], ['Till', 'Hagedorn'], ['Wiebke', 'Sander'], ['Ugo', 'Ferri'], ['Rosa', 'Quandt']]
    .map(([first, last], i) => person(30 + i, first, last)),
];

describe('the converter tells whose a control is and what a drop brought', () => {
  let standIns;
  let app;
  let page;
  let ax;
  before(async () => {
    standIns = await startStandIns();
    await standIns.content.control('POST', 'persons', { persons: directory });
    app = await openSignedIn(standIns, { pathname: '/tsv-to-kzv' });
    page = app.page;
    await page.getByText('Ziehe eine TSV-Datei hierher').waitFor({ timeout: 20000 });
    ax = await accessibilityOf(page);
  });
  after(async () => {
    await ax?.detach();
    await app?.close();
    await standIns?.stop();
  });

  test('the counts of warnings and errors are told by a region that stood before the drop, and "Meldungen" holds them', async () => {
    // While the drop zone shows, a polite region stands, empty.
    const before = await keepStandingRegions(page);
    assert.ok(before.some((r) => r.live === 'polite' && r.text === ''), `an empty polite region before the drop: ${JSON.stringify(before)}`);

    const file = path.join(app.harness.home.root, 'Moby Dick.tsv');
    await copyFile(castList, file);
    await dropOnZone(app.harness, page, [file]);
    await page.locator('[data-table="namedRoles"] tbody tr').first().waitFor({ timeout: 20000 });
    // One distinct warning and four errors are listed.
    assert.equal(await page.locator('[data-messages="warnings"] li').count(), 1);
    assert.equal(await page.locator('[data-messages="errors"] li').count(), 4);

    const texts = await until(() => standingTexts(page), (t) => t.includes('1 Warnung, 4 Fehler'), 'the counts told');
    assert.equal(texts.filter((t) => t.includes('Warnung')).length, 1, 'told once');
    assert.equal(await markStanding(page, '1 Warnung, 4 Fehler'), true);
    const [region] = await ax.nodes('[data-test-standing]');
    assert.deepEqual([region.live, region.ignored], ['polite', false]);

    // The messages' stop keeps its name and says what it holds.
    const [messages] = await ax.nodes('[data-kzv-messages]');
    assert.deepEqual([messages.role, messages.name, messages.description], ['region', 'Meldungen', '1 Warnung, 4 Fehler']);
    assert.equal(await page.getByRole('region', { name: 'Meldungen', exact: true }).count(), 1);

    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await screenshot(page, `announce-converter-${scheme}`);
    }
    await page.emulateMedia({ colorScheme: 'light' });
  });

  test('every table button keeps its name and is described by its row', async () => {
    const described = async (table) =>
      (await ax.nodes(`[data-table="${table}"] tbody tr button`)).map((b) => [b.name, b.description]);
    assert.deepEqual(await described('namedRoles'), [
      ['Verlinkung entfernen', 'Kapitän Ahab Björn Krämer'],
      ['Verlinkung entfernen', 'Starbuck Lena Schäfer'],
      ['Person verlinken', 'Ishmael Jo Becker'],
      ['Verlinkung entfernen', 'Queequeg (jung) Grete Müller'],
      ['Verlinkung entfernen', 'Pip Sören Lüdtke'],
    ]);
    assert.deepEqual(await described('ensembleRoles'), [
      ['Verlinkung entfernen', 'Ömer Yıldız'],
      ['Verlinkung entfernen', 'Björn Krämer'],
    ]);
    assert.deepEqual(await described('crewRoles'), [
      ['Verlinkung entfernen', 'Dialogbuch Käthe von Arnsberg'],
      ['Verlinkung entfernen', 'Synchronregie Maria Lindqvist'],
      ['Person verlinken', 'Tonmeister'],
    ]);

    // Unlinking swaps the button; the new one is described by the same row.
    const starbuck = page.locator('[data-table="namedRoles"] tbody tr').nth(1);
    await starbuck.getByRole('button', { name: 'Verlinkung entfernen', exact: true }).click();
    await starbuck.getByRole('button', { name: 'Person verlinken', exact: true }).waitFor();
    assert.deepEqual((await described('namedRoles'))[1], ['Person verlinken', 'Starbuck Lena Schäfer']);
    // Playwright's tree: the names are as before, one button a row.
    assert.equal(await page.locator('[data-table="namedRoles"]').getByRole('button', { name: 'Person verlinken', exact: true }).count(), 2);
  });

  test("each result's two controls are described by the person's name and id, and the 15-result note is told by a standing region", async () => {
    const layer = page.locator('[data-zeq-modal]');
    const ishmael = page.locator('[data-table="namedRoles"] tbody tr').nth(2);
    await ishmael.getByRole('button', { name: 'Person verlinken', exact: true }).click();
    await layer.getByText('Keine Ergebnisse gefunden.').waitFor();
    // With no result yet, the search holds a polite region, empty.
    const inSearch = await page.evaluate(() => [...document.querySelectorAll('[data-zeq-modal] [aria-live]')].map((r) => r.textContent.trim()));
    assert.deepEqual(inSearch, ['']);
    await keepStandingRegions(page);

    // "Becker" finds two: each result's controls keep their names and tell whose they are.
    await layer.getByLabel('Suche').fill('Becker');
    await until(() => layer.locator('[data-person-row]').count(), (n) => n === 2, 'two persons for "Becker"');
    const controls = async () => (await ax.nodes('[data-person-row] a, [data-person-row] button')).map((c) => [c.role, c.name, c.description]);
    assert.deepEqual(await controls(), [
      ['link', 'Im CMS öffnen', 'Johanna Becker (#21)'],
      ['button', 'Verlinken', 'Johanna Becker (#21)'],
      ['link', 'Im CMS öffnen', 'Paul Becker (#23)'],
      ['button', 'Verlinken', 'Paul Becker (#23)'],
    ]);
    assert.equal((await standingTexts(page)).some((t) => t.includes('begrenzt')), false, 'no note for two results');

    // "" finds more than 15: the note is told by the region that stood before.
    await layer.getByLabel('Suche').fill('');
    await until(() => layer.locator('[data-person-row]').count(), (n) => n === 15, 'the first 15 persons');
    await until(() => standingTexts(page), (t) => t.includes(LIMIT_NOTE), 'the note told');
    assert.equal(await markStanding(page, LIMIT_NOTE), true);
    const [region] = await ax.nodes('[data-test-standing]');
    assert.deepEqual([region.live, region.ignored], ['polite', false]);
    const described = await controls();
    assert.equal(described.length, 30);
    const rows = await layer.locator('[data-person-row] .font-semibold').allTextContents();
    assert.deepEqual(described.map((c) => c[2]), rows.flatMap((r) => [r.trim(), r.trim()]));
    assert.deepEqual(new Set(described.map((c) => c[1])), new Set(['Im CMS öffnen', 'Verlinken']));
    // The visible note is still the one notice.
    assert.equal(await layer.getByRole('status').filter({ hasText: LIMIT_NOTE }).count(), 1);
    await screenshot(page, 'announce-converter-search');

    // Fewer again: the region is emptied, ready to tell the note the next time.
    await layer.getByLabel('Suche').fill('Winter');
    await until(() => layer.locator('[data-person-row]').count(), (n) => n === 1, 'only Ida Winter');
    assert.equal(await page.locator('[data-test-standing]').textContent(), '');
    await layer.getByRole('button', { name: 'Schließen', exact: true }).click();
    await layer.waitFor({ state: 'detached' });
  });
});

const MEDIA_ID = importerDoc.mediaId;
const TITLES = 'Die Schatzinsel / Treasure Island';

// The importer page open and signed in, the document in the home folder.
async function openImporter(standIns) {
  const app = await openSignedIn(standIns, { pathname: '/import' });
  await app.page.getByText('Ziehe eine KZV-Datei hierher').waitFor({ timeout: 20000 });
  const file = path.join(app.harness.home.root, 'Die Schatzinsel.kzv');
  await writeFile(file, await kzvBytes(importerDoc));
  return { app, file };
}

// From the dropped file to a started run: the confirmation ticked, "Weiter", "Starten".
async function confirmAndStart(page) {
  await page.getByText('Ich habe die Daten eingepflegt UND den Eintrag gespeichert.').click();
  await page.getByRole('button', { name: 'Weiter', exact: true }).click();
  await page.getByRole('heading', { name: 'Schritte' }).waitFor();
  await page.getByRole('button', { name: 'Starten', exact: true }).click();
}

describe('the importer tells what the field found and how the run went', () => {
  let standIns;
  let app;
  let page;
  let ax;
  before(async () => {
    standIns = await startStandIns();
    await standIns.content.control('POST', 'persons', {
      persons: [person(2, 'Lena', 'Schäfer'), person(4, 'Björn', 'Krämer'), person(7, 'Sören', 'Lüdtke')],
    });
    await standIns.content.control('POST', 'media', {
      media: [{ id: MEDIA_ID, titleDe: 'Die Schatzinsel', titleOriginal: 'Treasure Island', titleOriginalRomanized: '' }],
    });
  });
  after(async () => {
    await ax?.detach();
    await app?.close();
    await standIns?.stop();
  });

  test('the media title found describes "Medien-ID"; a run is told from its start to its end by a region that stood from the start', async () => {
    let file;
    ({ app, file } = await openImporter(standIns));
    page = app.page;
    ax = await accessibilityOf(page);
    // The page's start: a polite region, empty, before anything is dropped.
    const before = await keepStandingRegions(page);
    assert.ok(before.some((r) => r.live === 'polite' && r.text === ''), `an empty polite region at the start: ${JSON.stringify(before)}`);

    await dropOnZone(app.harness, page, [file], { x: 40, y: 200 });
    await page.getByText(TITLES, { exact: true }).waitFor();
    const field = async () => (await ax.nodes('input[type="number"]'))[0];
    assert.deepEqual(await field().then((f) => [f.role, f.name, f.description, f.invalid]), ['spinbutton', 'Medien-ID', TITLES, 'false']);

    // An id that is not found: the field is described by the refusal and marked invalid.
    const input = page.getByLabel('Medien-ID');
    await input.fill('999');
    await input.press('Enter');
    await page.getByText('Medien-Eintrag nicht gefunden.').waitFor();
    assert.deepEqual(await field().then((f) => [f.name, f.description, f.invalid]), ['Medien-ID', 'Medien-Eintrag nicht gefunden.', 'true']);
    await input.fill(String(MEDIA_ID));
    await input.press('Enter');
    await page.getByText(TITLES, { exact: true }).waitFor();
    assert.deepEqual(await field().then((f) => [f.name, f.description]), ['Medien-ID', TITLES]);
    const told = (texts) => texts.filter((t) => t.includes('Import'));
    assert.deepEqual(told(await standingTexts(page)), [], 'nothing told before the run');

    // One record held: the run is told as begun while it goes.
    await standIns.content.control('POST', 'hang', { method: 'POST', path: '/items/media_person_1' });
    await confirmAndStart(page);
    await until(() => standIns.content.control('GET', 'held').then((r) => r.held), (n) => n === 1, 'the ensemble record held');
    assert.deepEqual(told(await standingTexts(page)), [ONGOING]);
    assert.equal(await markStanding(page, ONGOING), true);
    const [region] = await ax.nodes('[data-test-standing]');
    assert.deepEqual([region.live, region.ignored], ['polite', false]);
    await standIns.content.control('POST', 'release');

    // The end, with the end's own words; the steps are not told one by one.
    await page.getByText('Import erfolgreich abgeschlossen', { exact: true }).waitFor({ timeout: 30000 });
    const end = await until(() => standingTexts(page), (t) => t.includes(SUCCESS), 'the end told');
    assert.deepEqual(told(end), [SUCCESS]);
    assert.equal(end.some((t) => /anlegen|Abgeschlossen|Ausstehend/.test(t)), false, 'no step told');
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await screenshot(page, `announce-importer-${scheme}`);
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await ax.detach();
    await app.close();
    app = undefined;
  });

  test('a run with a failed step ends told with the errors\' words', async () => {
    let file;
    ({ app, file } = await openImporter(standIns));
    page = app.page;
    await keepStandingRegions(page);
    await dropOnZone(app.harness, page, [file], { x: 40, y: 200 });
    await page.getByText(TITLES, { exact: true }).waitFor();
    await standIns.content.control('POST', 'fail', { method: 'POST', path: '/items/media_person', status: 400, message: 'Invalid payload.' });
    await confirmAndStart(page);
    await page.getByText('Import abgeschlossen mit Fehlern', { exact: true }).waitFor({ timeout: 30000 });
    const end = await until(() => standingTexts(page), (t) => t.includes(ERRORS), 'the end told');
    assert.deepEqual(end.filter((t) => t.includes('Import')), [ERRORS]);
  });
});
