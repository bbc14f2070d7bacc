// A dialog holds the keyboard as its dim layer holds the pointer: while one shows, Tab and
// Shift+Tab move only through its own controls and the title bar's, and no key reaches the page
// behind it. Checked on the person search over the converter's tables, on the converter's
// error modal over its page header and on the start gate's rebuild modal.
import assert from 'node:assert/strict';
import { copyFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { focusPlace as probeFocus, linkCells } from '../lib/page-probes.mjs';
import { screenshot } from './lib/browser.mjs';
import { openSignedIn, startStandIns } from './lib/signed-in.mjs';
import { dropOnZone, until } from './lib/wait.mjs';
import { person } from './lib/persons.mjs';

const fixture = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures/converter/besetzung.tsv');

const directory = [
  person(2, 'Lena', 'Schäfer'),
  person(4, 'Björn', 'Krämer'),
  person(7, 'Sören', 'Lüdtke'),
  person(21, 'Johanna', 'Becker'),
  person(23, 'Paul', 'Becker'),
];

const focusPlace = (page) => page.evaluate(probeFocus);

// Presses `key` `times` times and gives every place the focus went to, in order.
async function walk(page, key, times) {
  const places = [];
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    places.push(await focusPlace(page));
  }
  return places;
}

const behind = (places) => places.filter((p) => p.where === 'behind');

const links = (page) => page.evaluate(linkCells);

describe('a modal holds the keyboard', () => {
  let standIns;
  let app;
  let page;
  before(async () => {
    standIns = await startStandIns();
    await standIns.content.control('POST', 'persons', { persons: directory });
  });
  after(async () => {
    await app?.close();
    await standIns?.stop();
  });

  test('the rebuild modal of the start gate leaves only the title bar to the keyboard', async () => {
    // The second page of persons is held, so the modal stays while the keys are pressed.
    await standIns.content.control('POST', 'hang', { method: 'GET', path: '/items/person', after: 1 });
    app = await openSignedIn(standIns, { pathname: '/tsv-to-kzv' });
    page = app.page;
    await page.locator('[data-zeq-modal]').getByText('Aktualisiere Datenbank...').waitFor({ timeout: 20000 });
    // The modal shows before the page of persons is asked for: the keys go once it is held, so
    // that the release comes after it.
    const held = () => standIns.content.control('GET', 'held').then((r) => r.held);
    await until(held, (n) => n === 1, 'the page of persons is held');
    const places = [...(await walk(page, 'Tab', 20)), ...(await walk(page, 'Shift+Tab', 10))];
    assert.deepEqual(behind(places), []);
    assert.ok(places.some((p) => p.where === 'title bar'), JSON.stringify(places));
    await standIns.content.control('POST', 'release');
    await page.getByText('Ziehe eine TSV-Datei hierher').waitFor({ timeout: 20000 });
  });

  test('behind the modal of a list that could not be loaded, the page header cannot be reached', async () => {
    // A list that is gone by the time it is read leaves the converter's error modal, which
    // stays; the header's back link lies behind it.
    const failed = page.locator('[data-zeq-modal]').getByText('Beim Laden des Konfigurators ist ein Fehler aufgetreten.');
    await dropOnZone(app.harness, page, [path.join(app.harness.home.root, 'weg.tsv')], { x: 200, y: 300 });
    await failed.waitFor();
    const places = [...(await walk(page, 'Tab', 10)), ...(await walk(page, 'Shift+Tab', 5))];
    assert.deepEqual(behind(places), [], JSON.stringify(places));
    assert.ok(places.some((p) => p.where === 'title bar'), JSON.stringify(places));

    // A fresh converter page for the search below.
    await page.goto(app.harness.assetOrigin + '/tsv-to-kzv');
    await page.getByText('Ziehe eine TSV-Datei hierher').waitFor({ timeout: 20000 });
    const file = path.join(app.harness.home.root, 'Moby Dick.tsv');
    await copyFile(fixture, file);
    await dropOnZone(app.harness, page, [file], { x: 200, y: 300 });
    await page.locator('[data-table="namedRoles"] tbody tr').first().waitFor({ timeout: 20000 });
  });

  test('with the person search open, Tab, Shift+Tab, Enter and Space never reach the tables behind it', async () => {
    const before = await links(page);
    assert.ok(before.includes('Verlinken mit #4 (Björn Krämer)'), JSON.stringify(before));
    const layer = page.locator('[data-zeq-modal]');
    // Ishmael, "Jo Becker", is not linked: his row's search button opens the search.
    await page.locator('[data-table="namedRoles"] tbody tr').nth(2).getByRole('button', { name: 'Person verlinken' }).click();
    await layer.getByLabel('Suche').waitFor();

    const forward = await walk(page, 'Tab', 30);
    const backward = await walk(page, 'Shift+Tab', 15);
    assert.deepEqual(behind(forward), [], JSON.stringify(forward));
    assert.deepEqual(behind(backward), [], JSON.stringify(backward));
    // The walk went round: through the search's own controls and the title bar's.
    for (const places of [forward, backward]) {
      assert.ok(places.some((p) => p.where === 'modal' && p.name === 'Schließen'), JSON.stringify(places));
      assert.ok(places.some((p) => p.where === 'title bar'), JSON.stringify(places));
    }

    // Nothing behind takes the focus, not even when asked for it directly.
    const taken = await page.evaluate(() =>
      [...document.querySelectorAll('[data-table] button, a[aria-label="Zurück"]')]
        .filter((control) => {
          control.focus();
          return document.activeElement === control;
        })
        .map((control) => control.getAttribute('aria-label')),
    );
    assert.deepEqual(taken, []);

    // Enter and Space where the focus goes after the search's last control, and on what the
    // focus was asked to move to behind.
    await layer.getByLabel('Suche').focus();
    await page.keyboard.press('Tab');
    assert.notEqual((await focusPlace(page)).where, 'behind');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Space');
    await page.evaluate(() => document.querySelector('[data-table="namedRoles"] button[aria-label="Verlinkung entfernen"]').focus());
    await page.keyboard.press('Enter');
    await page.keyboard.press('Space');
    await screenshot(page, 'modal-keyboard-search');
    assert.equal(await layer.getByRole('heading', { name: 'Person suchen' }).count(), 1);
    assert.deepEqual(await links(page), before);

    // Closed, the page is as it was: its controls take the focus and the keys again.
    await layer.getByRole('button', { name: 'Schließen' }).click();
    await layer.waitFor({ state: 'detached' });
    assert.equal(await page.locator('[inert]').count(), 0);
    const unlink = page.locator('[data-table="namedRoles"] tbody tr').first().getByRole('button', { name: 'Verlinkung entfernen' });
    await unlink.focus();
    await page.keyboard.press('Enter');
    assert.equal((await links(page))[0], 'Neu anlegen');
  });
});
