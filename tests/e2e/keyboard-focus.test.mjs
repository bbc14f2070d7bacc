// The keyboard alone, in both colour schemes: every control that Tab reaches shows a ring of the
// theme's own (primary, at least 2 px, not cut off by the window or a box that clips), the focus
// stays in the row after linking and unlinking, and the areas that only hold text (the
// importer's steps, the converter's messages when they scroll) are Tab stops whose keys scroll them.
import assert from 'node:assert/strict';
import { copyFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { focusRing, focusRow, stepsList } from '../lib/page-probes.mjs';
import { sixtyRoles } from '../lib/documents.mjs';
import { screenshot } from './lib/browser.mjs';
import { openSignedIn, openSignedOut, startStandIns, DEFAULT_KEY } from './lib/signed-in.mjs';
import { kzvBytes } from './lib/kzv.mjs';
import { dropOnZone, until } from './lib/wait.mjs';
import { person } from './lib/persons.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const besetzung = path.join(here, 'fixtures/converter/besetzung.tsv');
const MEDIA_ID = 4711;

const directory = [person(2, 'Lena', 'Schäfer'), person(4, 'Björn', 'Krämer'), person(7, 'Sören', 'Lüdtke'), person(21, 'Johanna', 'Becker')];

// Tab from where the focus is until it comes back to a stop already seen (or `max` presses);
// answers the ring of every stop on the way, in order.
async function tabRound(page, max = 60) {
  const seen = [];
  const keys = new Set();
  for (let i = 0; i < max; i++) {
    await page.keyboard.press('Tab');
    const ring = await page.evaluate(focusRing);
    if (ring === null) continue;
    const key = await page.evaluate(() => {
      const e = document.activeElement;
      e.dataset.e2eStop ??= String(Math.random());
      return e.dataset.e2eStop;
    });
    if (keys.has(key)) break;
    keys.add(key);
    seen.push(ring);
  }
  return seen;
}

// Every stop of a round shows a ring of ours, 2 px or more, wholly in view; `names` must be among them.
function assertRings(stops, names, where) {
  const bad = stops.filter((s) => s.ring === null || s.width < 2 || !s.inside);
  assert.deepEqual(bad, [], `${where}: ${JSON.stringify(stops)}`);
  for (const name of names) assert.ok(stops.some((s) => s.name === name), `${where}: ${name} in ${JSON.stringify(stops.map((s) => s.name))}`);
}

const TITLE_BAR = ['Allgemein', 'Einstellungen', 'Weiteres', 'Miau', 'Minimieren', 'Maximieren', 'Fenster schließen'];
const SCHEMES = ['light', 'dark'];

// Both schemes on the page as it stands: a round of Tab in each, checked, with a picture.
async function roundsInBothSchemes(page, names, where) {
  for (const colorScheme of SCHEMES) {
    await page.emulateMedia({ colorScheme });
    assertRings(await tabRound(page), names, `${where} (${colorScheme})`);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

// Where the focus is while the login card changes its view: nowhere (the page), in its loading
// view, or on a control.
const focusPlace = () => {
  const e = document.activeElement;
  if (!e || e === document.body) return { where: 'nowhere' };
  return { where: e.tagName.toLowerCase(), loading: e.hasAttribute('data-kzv-login-loading') };
};

describe('the keyboard alone', () => {
  let standIns;
  before(async () => {
    standIns = await startStandIns();
    await standIns.content.control('POST', 'persons', { persons: directory });
  });
  after(async () => {
    await standIns?.stop();
  });

  test('login, home and converter: every Tab stop shows a ring of ours inside the window, light and dark', async () => {
    const app = await openSignedOut(standIns, { pathname: '/' });
    try {
      const { page } = app;
      await page.getByLabel('API-Key').waitFor({ timeout: 20000 });
      await roundsInBothSchemes(page, ['API-Key', 'Einloggen', ...TITLE_BAR], 'login');

      await page.getByLabel('API-Key').fill(DEFAULT_KEY);
      await page.getByLabel('API-Key').press('Enter');
      await page.getByRole('button', { name: 'Ja, einloggen' }).waitFor();
      // The view slides open, clipped until it stands.
      await page.waitForFunction(() => {
        for (let e = document.querySelector('button.flex-1'); e && e !== document.body; e = e.parentElement) {
          if (e.style.overflow) return false;
        }
        return true;
      });
      await roundsInBothSchemes(page, ['Nein, zurück', 'Ja, einloggen'], 'login confirmation');
      await page.getByRole('button', { name: 'Ja, einloggen' }).click();

      await page.getByRole('heading', { name: 'Kelvaro' }).waitFor({ timeout: 30000 });
      await roundsInBothSchemes(page, ['TSV zu KZV Konverter', 'Importer', 'Datenbank Explorer', ...TITLE_BAR], 'home');

      await page.getByText('TSV zu KZV Konverter').click();
      await page.getByText('Ziehe eine TSV-Datei hierher').waitFor({ timeout: 20000 });
      const file = path.join(app.harness.home.root, 'Moby Dick.tsv');
      await copyFile(besetzung, file);
      await dropOnZone(app.harness, page, [file], { x: 200, y: 300 });
      await page.locator('[data-table="namedRoles"] tbody tr').first().waitFor({ timeout: 20000 });
      await roundsInBothSchemes(
        page,
        ['Zurück', '#4 (Björn Krämer)', 'Verlinkung entfernen', 'Person verlinken', 'Als KZV-Datei speichern', ...TITLE_BAR],
        'converter',
      );

      // The pictures: the back link at the window's edge and a person link in a table, dark.
      await page.emulateMedia({ colorScheme: 'dark' });
      await page.getByRole('link', { name: 'Zurück' }).focus();
      await page.keyboard.press('Tab');
      await page.keyboard.press('Shift+Tab');
      // The ring fades in with the link's colours.
      await page.waitForTimeout(300);
      await screenshot(page, 'keyboard-focus-back-link-dark');
      await page.locator('[data-table="namedRoles"] a').first().focus();
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Tab');
      assert.equal((await page.evaluate(focusRing)).name, '#4 (Björn Krämer)');
      await page.waitForTimeout(300);
      await screenshot(page, 'keyboard-focus-table-link-dark');

      // Linking from the search and unlinking keep the focus in the row.
      await page.emulateMedia({ colorScheme: 'light' });
      const ishmael = page.locator('[data-table="namedRoles"] tbody tr').nth(2);
      await ishmael.getByRole('button', { name: 'Person verlinken' }).focus();
      await page.keyboard.press('Enter');
      const search = page.getByLabel('Suche');
      await search.waitFor();
      assert.equal((await page.evaluate(focusRow)).label, 'Suche');
      await page.keyboard.press('Control+a');
      await page.keyboard.type('Johanna');
      // Keys typed while the search opens its database are searched for once it is open.
      const link = page.locator('[data-zeq-modal]').getByRole('button', { name: 'Verlinken' });
      await until(() => link.count(), (n) => n === 1, 'one person found');
      while ((await page.evaluate(focusRow))?.label !== 'Verlinken') await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
      await page.locator('[data-zeq-modal]').waitFor({ state: 'detached' });
      await until(() => page.evaluate(focusRow), (f) => f?.label === 'Verlinkung entfernen', 'the focus on the linked row');
      assert.deepEqual(await page.evaluate(focusRow), { label: 'Verlinkung entfernen', table: 'namedRoles', row: 2 });
      assert.match(await ishmael.locator('td').last().textContent(), /#21 \(Johanna Becker\)/);
      assertRings([await page.evaluate(focusRing)], [], 'after linking');

      await page.keyboard.press('Enter');
      await until(() => page.evaluate(focusRow), (f) => f?.label === 'Person verlinken', 'the focus on the unlinked row');
      assert.deepEqual(await page.evaluate(focusRow), { label: 'Person verlinken', table: 'namedRoles', row: 2 });
      // The next Tab goes on from that row, not from the title bar.
      await page.keyboard.press('Tab');
      assert.deepEqual(await page.evaluate(focusRow), { label: 'Person verlinken', table: 'namedRoles', row: 3 });
    } finally {
      await app.close();
    }
  });

  test('Return on "Einloggen" puts the focus on "Nein, zurück", and Return there brings it back to the key', async () => {
    const app = await openSignedOut(standIns, { pathname: '/' });
    try {
      const { page } = app;
      const focused = () => page.evaluate(focusRow);
      await page.getByLabel('API-Key').waitFor({ timeout: 20000 });
      await until(focused, (f) => f?.label === 'API-Key', 'the key field has the focus at start');
      await page.keyboard.type(DEFAULT_KEY);
      // The key check takes a while, as over a network: meanwhile the focus stays in the card.
      await standIns.content.control('POST', 'slow', { path: '/users/me', ms: 400 });
      await page.keyboard.press('Enter');
      const during = [];
      while ((await page.getByText('Ist das korrekt?').count()) === 0) during.push(await page.evaluate(focusPlace));
      assert.deepEqual(during.filter((p) => p.where === 'nowhere'), [], 'the focus never on the page while the key is checked');
      assert.ok(during.some((p) => p.loading), `the loading view had the focus: ${JSON.stringify(during)}`);
      await until(focused, (f) => f?.label === 'Nein, zurück', 'the question takes the focus on its safe answer');
      assert.equal((await page.evaluate(focusRing)).ring !== null, true, 'with its ring');
      await screenshot(page, 'keyboard-focus-login-question');

      // A second Return answers "Nein, zurück": the key field comes back with the key and the focus.
      await page.keyboard.press('Enter');
      await page.getByLabel('API-Key').waitFor();
      await until(focused, (f) => f?.label === 'API-Key', 'the key field has the focus again');
      assert.equal(await page.evaluate(() => document.activeElement.value), DEFAULT_KEY);
      await page.getByText('Ist das korrekt?').waitFor({ state: 'detached' });
      assert.equal(await page.evaluate(() => document.activeElement.value), DEFAULT_KEY, 'the focus stays once the question is gone');
    } finally {
      await app.close();
    }
  });

  test('the converter\'s messages are a Tab stop only while they scroll, and the keys scroll them', async () => {
    const app = await openSignedIn(standIns, { pathname: '/tsv-to-kzv' });
    try {
      const { page, harness } = app;
      await page.getByText('Ziehe eine TSV-Datei hierher').waitFor({ timeout: 30000 });
      const messages = page.locator('[data-configurator] > div').first();
      const state = () =>
        messages.evaluate((m) => ({
          tabIndex: m.getAttribute('tabindex'),
          name: m.getAttribute('aria-label'),
          scrolls: m.scrollHeight > m.clientHeight,
          scrollTop: m.scrollTop,
          focused: document.activeElement === m,
        }));

      // Forty roles whose role type and source quality no rule knows give eighty messages, two
      // roles four: those fit, and the area is no Tab stop.
      const faults = (n) => ['Media ID:\t4712', '', 'Benannte Rollen', 'Rolle\tDeutsche Stimme\tOriginalstimme\tRollentyp\tQuellenqualität\tEpisoden',
        ...Array.from({ length: n }, (_, i) => `Rolle ${i + 1}\tStimme ${i + 1}\tOriginal ${i + 1}\tTyp ${i + 1}\tQualität ${i + 1}\t1`), ''].join('\n');
      const few = path.join(harness.home.root, 'Zwei Rollen.tsv');
      await writeFile(few, faults(2));
      await dropOnZone(harness, page, [few], { x: 200, y: 300 });
      await page.locator('[data-messages="errors"] li').nth(1).waitFor({ timeout: 20000 });
      // The list was read behind a modal, which took the focus from the page: the messages have
      // it now, focusable by script only.
      assert.deepEqual(await state(), { tabIndex: '-1', name: 'Meldungen', scrolls: false, scrollTop: 0, focused: true });

      await page.goto(harness.assetOrigin + '/tsv-to-kzv');
      await page.getByText('Ziehe eine TSV-Datei hierher').waitFor({ timeout: 20000 });
      const many = path.join(harness.home.root, 'Vierzig Rollen.tsv');
      await writeFile(many, faults(40));
      await dropOnZone(harness, page, [many], { x: 200, y: 300 });
      await page.locator('[data-messages="errors"] li').nth(39).waitFor({ timeout: 20000 });
      await until(state, (s) => s.tabIndex === '0', 'the messages become a Tab stop');

      await page.getByRole('link', { name: 'Zurück' }).focus();
      await page.keyboard.press('Tab');
      assert.deepEqual(await state(), { tabIndex: '0', name: 'Meldungen', scrolls: true, scrollTop: 0, focused: true });
      assertRings([await page.evaluate(focusRing)], [], 'the messages');
      for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
      await until(state, (s) => s.scrollTop > 0, 'the arrows scroll the messages');
      await page.keyboard.press('End');
      await until(state, (s) => s.scrollTop > 0 && messages.evaluate((m) => Math.abs(m.scrollTop + m.clientHeight - m.scrollHeight) < 2), 'End scrolls to the last message');
      await page.keyboard.press('Home');
      await until(state, (s) => s.scrollTop === 0, 'Home scrolls back');
    } finally {
      await app.close();
    }
  });

  test('a plan of 61 steps: Tab reaches the list, the keys scroll it, and after "Starten" the run\'s notice in it has the focus', async () => {
    const { content } = standIns;
    await content.control('POST', 'media', { media: [{ id: MEDIA_ID, titleDe: 'Moby Dick', titleOriginal: 'Moby-Dick', titleOriginalRomanized: '' }] });
    const app = await openSignedIn(standIns, { pathname: '/import' });
    try {
      const { page, harness } = app;
      await page.getByText('Ziehe eine KZV-Datei hierher').waitFor({ timeout: 30000 });
      // Sixty linked roles and the media record's step.
      const file = path.join(harness.home.root, 'Einundsechzig.kzv');
      await writeFile(file, await kzvBytes(sixtyRoles(MEDIA_ID)));
      await dropOnZone(harness, page, [file], { x: 40, y: 200 });
      await page.getByText('Moby Dick / Moby-Dick').waitFor();

      // The confirmation and "Weiter" by keys.
      const focused = () => page.evaluate(focusRow);
      while ((await page.evaluate(() => document.activeElement?.getAttribute('role'))) !== 'checkbox') await page.keyboard.press('Tab');
      await page.keyboard.press('Space');
      while ((await focused())?.label !== 'Weiter') await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
      await page.locator('[data-kzv-steps] tr').nth(60).waitFor();

      let presses = 0;
      while (!(await page.evaluate(stepsList)).focused && presses++ < 20) await page.keyboard.press('Tab');
      const plan = await page.evaluate(stepsList);
      assert.deepEqual([plan.focused, plan.name, plan.rows, plan.scrolls, plan.scrollTop], [true, 'Schritte', 61, true, 0]);
      assertRings([await page.evaluate(focusRing)], [], 'the list of steps');
      await screenshot(page, 'keyboard-focus-steps-plan');
      for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
      const down = await until(() => page.evaluate(stepsList), (s) => s.scrollTop > 0, 'the arrows scroll the list');
      await page.keyboard.press('PageDown');
      await until(() => page.evaluate(stepsList), (s) => s.scrollTop > down.scrollTop, 'PageDown scrolls further');
      await page.keyboard.press('Home');
      await until(() => page.evaluate(stepsList), (s) => s.scrollTop === 0, 'Home scrolls back');

      while ((await focused())?.label !== 'Starten') await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
      await until(() => page.evaluate(stepsList), (l) => l.onNotice, 'the run\'s notice in the list has the focus once the run starts');
      await page.getByRole('status').filter({ hasText: 'Import erfolgreich abgeschlossen' }).waitFor({ timeout: 30000 });
      const done = await page.evaluate(stepsList);
      assert.equal(done.onNotice, true, 'the end\'s notice in the list has the focus');
      assert.deepEqual(new Set(done.statuses), new Set(['completed']));
      await page.keyboard.press('End');
      await until(() => page.evaluate(stepsList), (s) => s.lastInView, 'End brings the last step into view');
      await screenshot(page, 'keyboard-focus-steps-end');
    } finally {
      await app.close();
    }
  });
});

