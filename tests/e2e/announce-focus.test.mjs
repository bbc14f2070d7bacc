// Where the focus stands after a drop and through an import, read from Chromium's accessibility
// tree: a screen reader on WebKitGTK speaks what the focus lands on, and nothing of a live region,
// so whatever a person must hear comes with the focus. A dropped list with faults puts it on the
// "Meldungen" region described by the counts, a list without faults and a read .kzv file on the
// page, and each notice of a run (while it goes, at its end) takes it from "Starten" or from the
// notice before it, inside the list of steps whose keys still scroll it. A control that keeps the
// focus through the drop keeps it.
import assert from 'node:assert/strict';
import { copyFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { axOf } from './lib/ax.mjs';
import { screenshot } from './lib/browser.mjs';
import { kzvBytes } from './lib/kzv.mjs';
import { person } from './lib/persons.mjs';
import { openSignedIn, startStandIns } from './lib/signed-in.mjs';
import { dropOnZone, until } from './lib/wait.mjs';
import { sixtyRoles } from '../lib/documents.mjs';
import { focusTrace, stepsList, traceFocus } from '../lib/page-probes.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const FIXTURES = path.join(here, 'fixtures/converter');
const MEDIA_ID = 4711;

const ONGOING = 'Der Import läuft. Bitte warte, bis alle Schritte abgeschlossen sind. Schließe auf keinen Fall das Fenster.';
const END = {
  success: ['Import erfolgreich abgeschlossen', 'Alle Schritte wurden erfolgreich abgeschlossen. Bitte überprüfe den Eintrag im CMS und schalte ihn bei Bedarf frei.'],
  errors: ['Import abgeschlossen mit Fehlern', 'Der Import wurde abgeschlossen, jedoch sind einige Schritte fehlgeschlagen. Bitte überprüfe die untenstehenden Schritte und führe sie ggf. manuell durch.'],
};

// The focused node as a screen reader meets it, and the named regions around it.
const spoken = ({ role, name, description, tag, tabindex, ancestors }) => ({
  role,
  name,
  description,
  tag,
  tabindex,
  within: ancestors.filter((a) => a.role === 'region' && a.name).map((a) => a.name),
});
// The page itself, as the page change leaves the focus: its heading, or a region named by it.
const onPage = (f, name) => ['heading', 'region'].includes(f.role) && f.name === name && f.tabindex === '-1';


describe('the focus tells what a drop and a run brought', () => {
  let standIns;
  before(async () => {
    standIns = await startStandIns();
    await standIns.content.control('POST', 'persons', {
      persons: [person(2, 'Lena', 'Schäfer'), person(4, 'Björn', 'Krämer'), person(7, 'Sören', 'Lüdtke')],
    });
    await standIns.content.control('POST', 'media', { media: [{ id: MEDIA_ID, titleDe: 'Moby Dick', titleOriginal: 'Moby-Dick', titleOriginalRomanized: '' }] });
  });
  after(async () => {
    await standIns?.stop();
  });

  for (const [what, fixture, counts, stand] of [
    ['a list with faults puts the focus on "Meldungen", described by its counts', 'besetzung.tsv', '1 Warnung, 4 Fehler', 'Zurück'],
    ['a list without faults puts the focus on the page', 'ohne-fehler.tsv', null, 'Zurück'],
    // Where the focus stands after the way to the page: on the page itself, not on a control.
    ['a list with faults dropped right after arriving puts the focus on "Meldungen"', 'besetzung.tsv', '1 Warnung, 4 Fehler', 'page'],
  ]) {
    test(`converter: ${what}`, async () => {
      const app = await openSignedIn(standIns, { pathname: '/tsv-to-kzv' });
      try {
        const { page, harness } = app;
        await page.getByText('Ziehe eine TSV-Datei hierher').waitFor({ timeout: 20000 });
        const ax = await axOf(page);
        // Where a person who came by keys stands: on "Zurück", which the modal of the reading
        // makes inert, so that it loses the focus.
        if (stand === 'page') await page.locator('[data-kzv-page-focus]').focus();
        else await page.getByRole('link', { name: 'Zurück', exact: true }).focus();
        const file = path.join(harness.home.root, fixture);
        await copyFile(path.join(FIXTURES, fixture), file);
        await dropOnZone(harness, page, [file]);
        await page.locator('[data-table="namedRoles"] tbody tr').first().waitFor({ timeout: 20000 });
        if (counts) {
          const f = await until(async () => spoken(await ax.focused()), (f) => f.name === 'Meldungen', 'the messages have the focus');
          const { tabindex, ...told } = f;
          assert.deepEqual(told, { role: 'region', name: 'Meldungen', description: counts, tag: 'div', within: ['TSV zu KZV Konverter'] });
          // The configurator's messages: a Tab stop while they scroll, else focusable by script.
          const scrolls = await page.evaluate(() => {
            const m = document.activeElement;
            return m.matches('[data-configurator] [data-kzv-messages]') ? m.scrollHeight > m.clientHeight : null;
          });
          assert.equal(tabindex, scrolls ? '0' : '-1');
          for (const scheme of ['light', 'dark']) {
            await page.emulateMedia({ colorScheme: scheme });
            await screenshot(page, `announce-focus-messages-${scheme}`);
          }
          await page.emulateMedia({ colorScheme: 'light' });
          // Tab goes on from there into the tables.
          await page.keyboard.press('Tab');
          assert.equal(await page.evaluate(() => document.activeElement.closest('[data-table]') !== null), true);
        } else {
          const f = await until(async () => spoken(await ax.focused()), (f) => onPage(f, 'TSV zu KZV Konverter'), 'the page has the focus');
          assert.equal(f.description, '');
          assert.equal(await page.locator('[data-messages]').count(), 0);
        }
        await ax.close();
      } finally {
        await app.close();
      }
    });
  }

  test('converter: a control of the title bar keeps the focus through the drop', async () => {
    const app = await openSignedIn(standIns, { pathname: '/tsv-to-kzv' });
    try {
      const { page, harness } = app;
      await page.getByText('Ziehe eine TSV-Datei hierher').waitFor({ timeout: 20000 });
      const menu = page.locator('nav button', { hasText: 'Allgemein' });
      await menu.focus();
      await page.evaluate(traceFocus);
      const file = path.join(harness.home.root, 'besetzung.tsv');
      await copyFile(path.join(FIXTURES, 'besetzung.tsv'), file);
      await dropOnZone(harness, page, [file]);
      await page.locator('[data-messages="errors"] li').first().waitFor({ timeout: 20000 });
      // The messages' focus would come one tick after the list shows: two frames later it stays.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.equal(await menu.evaluate((m) => m === document.activeElement), true);
      assert.deepEqual(await page.evaluate(focusTrace), ['Allgemein']);
    } finally {
      await app.close();
    }
  });

  for (const end of ['success', 'errors']) {
    test(`importer: the drop puts the focus on the page; "Starten" on the run's notice, and its end (${end}) on the end's notice, keys scrolling the list`, async () => {
      const app = await openSignedIn(standIns, { pathname: '/import' });
      try {
        const { page, harness } = app;
        const ax = await axOf(page);
        const focusedNow = async () => spoken(await ax.focused());
        await page.getByText('Ziehe eine KZV-Datei hierher').waitFor({ timeout: 20000 });
        // The file is read in a moment, too soon for the modal meanwhile to take the focus from
        // the page reliably: the focus is lost beforehand, as the modal would leave it.
        await page.evaluate(() => document.activeElement?.blur());
        const file = path.join(harness.home.root, 'Einundsechzig.kzv');
        await writeFile(file, await kzvBytes(sixtyRoles(MEDIA_ID)));
        await dropOnZone(harness, page, [file], { x: 40, y: 200 });
        await page.getByText('Moby Dick / Moby-Dick').waitFor();
        await until(focusedNow, (f) => onPage(f, 'Importer'), 'the page has the focus once the file is read');

        await page.getByText('Ich habe die Daten eingepflegt UND den Eintrag gespeichert.').click();
        await page.getByRole('button', { name: 'Weiter', exact: true }).click();
        await page.locator('[data-kzv-steps] tr').nth(60).waitFor();
        // Each record held, so that the notice of the run going can be read, then let go.
        const { content } = standIns;
        await content.control('POST', 'hang', { method: 'POST', path: '/items/media_person', count: 1 });
        if (end === 'errors') await content.control('POST', 'fail', { method: 'POST', path: '/items/media_person', status: 400, message: 'Invalid payload.', count: 1 });
        await content.control('POST', 'slow', { method: 'POST', path: '/items/media_person', ms: 40, count: null });

        // "Starten" by keys: the run's notice, inside the list, named by its text.
        await page.getByRole('button', { name: 'Starten', exact: true }).focus();
        await page.evaluate(traceFocus);
        await page.keyboard.press('Enter');
        await until(() => content.control('GET', 'held').then((r) => r.held), (n) => n === 1, 'the first record held');
        assert.deepEqual(await focusedNow(), { role: 'region', name: ONGOING, description: '', tag: 'div', tabindex: '-1', within: ['Schritte', 'Importer'] });
        for (const scheme of ['light', 'dark']) {
          await page.emulateMedia({ colorScheme: scheme });
          await screenshot(page, `announce-focus-run-${end}-${scheme}`);
        }
        await page.emulateMedia({ colorScheme: 'light' });
        // The keys scroll the list while its notice has the focus (and hand it back from the run).
        const list = () => page.evaluate(stepsList);
        await page.keyboard.press('PageDown');
        const down = await until(list, (l) => l.scrollTop > 0, 'Page Down scrolls the list');
        await page.keyboard.press('ArrowDown');
        await until(list, (l) => l.scrollTop > down.scrollTop, 'the arrow scrolls further');
        await page.keyboard.press('PageUp');
        await page.keyboard.press('PageUp');
        await until(list, (l) => l.scrollTop === 0, 'Page Up scrolls back');
        assert.equal(await page.evaluate(() => document.activeElement.matches('[data-kzv-run-notice]')), true, 'the notice keeps the focus');
        await content.control('POST', 'release');

        // The end: a new notice, named by its heading and described by its text.
        const [heading, text] = END[end];
        const f = await until(focusedNow, (f) => f.name === heading, 'the end has the focus', 60000);
        assert.deepEqual(f, { role: 'region', name: heading, description: text, tag: 'div', tabindex: '-1', within: ['Schritte', 'Importer'] });
        // From "Starten" to the run's notice and on to the end's, never by the page or the list.
        assert.deepEqual(await page.evaluate(focusTrace), ['Starten', ONGOING.slice(0, 30), heading]);
        for (const scheme of ['light', 'dark']) {
          await page.emulateMedia({ colorScheme: scheme });
          await screenshot(page, `announce-focus-end-${end}-${scheme}`);
        }
        await page.emulateMedia({ colorScheme: 'light' });
        await page.keyboard.press('End');
        await until(list, (l) => l.lastInView, 'End brings the last step into view');
        await page.keyboard.press('Home');
        await until(list, (l) => l.scrollTop === 0, 'Home scrolls back to the top');
        await content.control('DELETE', 'faults');
        await ax.close();
      } finally {
        await app.close();
      }
    });
  }
});
