// axe-core (WCAG 2.1 A and AA) on every page state that the Chromium tests reach, in both colour
// schemes, walked in one harness and one browser: signing in, the start gate, the main area, the
// converter and the importer from their drop zones to the end of a run, then the failed rebuild,
// signing out and the update pages. No violation may remain but the few that the theme's fixed
// colours cause, each allowed only on the elements that carry those colours. Every run writes
// what it found to tests/artifacts/axe-report.json.
import assert from 'node:assert/strict';
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { axeViolations } from './lib/axe.mjs';
import { artifactsDir } from './lib/browser.mjs';
import { repoRoot } from './lib/harness.mjs';
import { kzvBytes } from './lib/kzv.mjs';
import { openSignedOut, startStandIns } from './lib/signed-in.mjs';
import { dropOnZone, until } from './lib/wait.mjs';
import { person } from './lib/persons.mjs';
import { TEST_KEYS } from '../servers/launch.mjs';

// The violations that the theme's colours cause. The colours are the product's and stay; each
// entry allows its rule only on the nodes that its predicate picks, so the same rule on any other
// element still fails.
const ALLOWED = [
  {
    rule: 'color-contrast',
    what: 'the error line of a field, in the theme\'s red-500',
    match: ({ facts }) => facts?.color === 'red-500' && facts.errorLine,
  },
  {
    rule: 'color-contrast',
    what: 'the theme\'s muted text (50 % of the text colour)',
    match: ({ facts }) => facts?.color === 'muted',
  },
  {
    rule: 'color-contrast',
    what: 'white text on the primary-400 fill of a primary button under the pointer',
    match: ({ facts }) => facts?.fill === 'primary-400' && facts.color === 'rgb(255, 255, 255)',
  },
  {
    rule: 'link-in-text-block',
    what: 'the styled link in running text of the dark scheme (primary-300 on white text)',
    match: ({ facts }, scheme) => scheme === 'dark' && facts?.styledLink,
  },
];

const allowance = (rule, node, scheme) => ALLOWED.find((a) => a.rule === rule && a.match(node, scheme));

// The persons of the converter's list and of the importer's document.
const directory = [
  person(2, 'Lena', 'Schäfer'),
  person(4, 'Björn', 'Krämer'),
  person(6, 'Käthe', 'von Arnsberg'),
  person(7, 'Sören', 'Lüdtke'),
  person(9, 'Grete', 'Müller'),
  person(11, 'Ömer', 'Yıldız'),
  person(14, 'Maria', 'Lindqvist'),
  person(21, 'Johanna', 'Becker'),
  person(23, 'Paul', 'Becker'),
];
const MEDIA_ID = 4711;
const besetzung = path.join(repoRoot, 'tests/e2e/fixtures/converter/besetzung.tsv');
const mobyDick = JSON.parse(await readFile(path.join(repoRoot, 'tests/e2e/fixtures/importer/moby-dick.json'), 'utf8'));

const waitForPath = (page, pathname) => page.waitForURL((u) => new URL(u).pathname === pathname);

describe('axe-core on every page state, light and dark', () => {
  let standIns;
  let app;
  let page;
  let harness;
  let scheme = 'light';
  const report = [];

  before(async () => {
    standIns = await startStandIns();
    await standIns.content.control('POST', 'persons', { persons: directory });
    await standIns.content.control('POST', 'media', {
      media: [{ id: MEDIA_ID, titleDe: 'Moby Dick', titleOriginal: 'Moby-Dick', titleOriginalRomanized: '' }],
    });
    app = await openSignedOut(standIns, { pathname: '/' });
    ({ page, harness } = app);
  });

  after(async () => {
    await mkdir(artifactsDir, { recursive: true });
    await writeFile(path.join(artifactsDir, 'axe-report.json'), JSON.stringify(report, null, 2) + '\n');
    await app?.close();
    await standIns?.stop();
  });

  // axe in the scheme the page shows and then in the other one; every violation is written to
  // the report, and those that no entry of ALLOWED covers fail the state.
  async function audit(state) {
    const unexpected = [];
    for (const next of scheme === 'light' ? ['light', 'dark'] : ['dark', 'light']) {
      scheme = next;
      await page.emulateMedia({ colorScheme: scheme });
      for (const v of await axeViolations(page)) {
        const allowed = v.nodes.filter((n) => allowance(v.rule, n, scheme));
        report.push({
          state,
          scheme,
          rule: v.rule,
          impact: v.impact,
          nodes: v.nodes.length,
          allowed: allowed.length,
          targets: v.nodes.map((n) => ({ target: n.target.join(' '), allowedAs: allowance(v.rule, n, scheme)?.what ?? null })),
        });
        for (const n of v.nodes) {
          if (!allowance(v.rule, n, scheme)) {
            unexpected.push({ scheme, rule: v.rule, impact: n.impact, target: n.target.join(' '), html: n.html, summary: n.summary, facts: n.facts });
          }
        }
      }
    }
    assert.deepEqual(unexpected, [], `${state}: ${JSON.stringify(unexpected, null, 2)}`);
  }

  const field = () => page.getByLabel('API-Key');
  const signIn = () => page.getByRole('button', { name: 'Einloggen', exact: true });

  test('login: the key entry', async () => {
    await waitForPath(page, '/login');
    await field().waitFor();
    await audit('login');
  });

  test('login: no key given', async () => {
    await signIn().click();
    await page.getByRole('alert').filter({ hasText: 'Bitte gib einen API-Key ein' }).waitFor();
    await audit('login-no-key');
  });

  test('login: "Ungültiger API-Key"', async () => {
    await field().fill('falscher-key');
    await signIn().click();
    await page.getByRole('alert').filter({ hasText: 'Ungültiger API-Key' }).waitFor();
    await audit('login-invalid-key');
  });

  test('login: the key being checked', async () => {
    // The key check is held, so the loading view stands; "Nein, zurück" then leads back.
    await standIns.content.control('POST', 'hang', { path: '/users/me' });
    await field().fill(TEST_KEYS.anna);
    await signIn().click();
    await page.locator('[data-kzv-login-loading]').waitFor();
    await until(() => standIns.content.control('GET', 'held').then((r) => r.held), (n) => n === 1, 'the held key check');
    try {
      await audit('login-checking');
    } finally {
      await standIns.content.control('POST', 'release');
    }
    await page.getByRole('button', { name: 'Nein, zurück' }).click();
    await field().waitFor();
  });

  test('login: "Ist das korrekt?" with the user and the role badge', async () => {
    await field().fill(TEST_KEYS.anna);
    await signIn().click();
    await page.getByText('Ist das korrekt?').waitFor();
    await page.locator('[data-kzv-role-badge]').waitFor();
    await page.waitForFunction(() => document.querySelector('img[alt="Profilbild"]')?.naturalWidth > 0);
    await audit('login-confirm');
  });

  test('the start gate\'s rebuild modal', async () => {
    // The first page of persons is held, so the modal stands.
    await standIns.content.control('POST', 'hang', { method: 'GET', path: '/items/person', after: 1 });
    await page.getByRole('button', { name: 'Ja, einloggen' }).click();
    await page.locator('[data-zeq-modal]').getByText('Aktualisiere Datenbank...').waitFor();
    await until(() => standIns.content.control('GET', 'held').then((r) => r.held), (n) => n === 1, 'the held page of persons');
    try {
      await audit('rebuild');
    } finally {
      await standIns.content.control('POST', 'release');
    }
  });

  test('home', async () => {
    await page.locator('h1', { hasText: 'Kelvaro' }).waitFor();
    await page.locator('[data-zeq-modal]').waitFor({ state: 'detached' });
    await audit('home');
  });

  test('the title bar\'s menu open', async () => {
    const entry = page.locator('nav button', { hasText: 'Allgemein' });
    await entry.click();
    await page.locator('[data-kzv-menu-dropdown]').waitFor();
    try {
      await audit('menu-open');
    } finally {
      await entry.click();
      await page.locator('[data-kzv-menu-dropdown]').waitFor({ state: 'detached' });
    }
  });

  test('explorer', async () => {
    await page.getByRole('link', { name: 'Datenbank Explorer' }).click();
    await page.getByRole('heading', { name: 'Datenbank Explorer' }).waitFor();
    await audit('explorer');
  });

  test('the 404 error page', async () => {
    await page.goto(harness.assetOrigin + '/gibt-es-nicht');
    await page.locator('h1', { hasText: '404' }).waitFor();
    await audit('not-found');
  });

  test('converter: the drop zone', async () => {
    await page.goto(harness.assetOrigin + '/tsv-to-kzv');
    await page.getByText('Ziehe eine TSV-Datei hierher').waitFor({ timeout: 20000 });
    await audit('converter-drop-zone');
  });

  test('converter: a dropped list with warnings and errors', async () => {
    const file = path.join(harness.home.root, 'Moby Dick.tsv');
    await copyFile(besetzung, file);
    await dropOnZone(harness, page, [file], { x: 200, y: 300 });
    await page.locator('[data-table="namedRoles"] tbody tr').first().waitFor();
    await page.locator('[data-messages="errors"] li').first().waitFor();
    await page.locator('[data-messages="warnings"] li').first().waitFor();
    await audit('converter-list');
  });

  test('converter: the person search', async () => {
    await page.locator('[data-table="namedRoles"] tbody tr').nth(2).getByRole('button', { name: 'Person verlinken' }).click();
    const modal = page.locator('[data-person-search]');
    await modal.locator('[data-name-part]').nth(1).click();
    await modal.locator('[data-person-row="23"]').waitFor();
    try {
      await audit('converter-person-search');
    } finally {
      await page.locator('[data-zeq-modal]').getByRole('button', { name: 'Schließen' }).click();
      await page.locator('[data-zeq-modal]').waitFor({ state: 'detached' });
    }
  });

  let kzvFile;

  test('importer: the drop zone', async () => {
    kzvFile = path.join(harness.home.root, 'Moby Dick.kzv');
    await writeFile(kzvFile, await kzvBytes(mobyDick));
    await page.goto(harness.assetOrigin + '/import');
    await page.getByText('Ziehe eine KZV-Datei hierher').waitFor({ timeout: 20000 });
    await audit('importer-drop-zone');
  });

  test('importer: an intake error', async () => {
    await dropOnZone(harness, page, [path.join(harness.home.root, 'liste.tsv')], { x: 40, y: 200 });
    await page.getByRole('status').filter({ hasText: 'Nur .kzv Dateien sind erlaubt.' }).waitFor();
    await audit('importer-intake-error');
  });

  test('importer: the preparation with studios, publishers, metadata and flags', async () => {
    await dropOnZone(harness, page, [kzvFile], { x: 40, y: 200 });
    await page.getByText('Moby Dick / Moby-Dick').waitFor();
    await page.getByRole('heading', { name: 'Flags', exact: true }).waitFor();
    await audit('importer-preparation');
  });

  const weiter = () => page.getByRole('button', { name: 'Weiter', exact: true });
  const starten = () => page.getByRole('button', { name: 'Starten', exact: true });
  const confirmEntered = () => page.getByText('Ich habe die Daten eingepflegt UND den Eintrag gespeichert.').click();

  test('importer: the plan before "Starten"', async () => {
    await confirmEntered();
    await weiter().click();
    await page.getByRole('heading', { name: 'Schritte' }).waitFor();
    await audit('importer-plan');
  });

  test('importer: a run in progress', async () => {
    const { content } = standIns;
    // A role record is refused; the ensemble entry is held to look at the run mid-way.
    await content.control('POST', 'fail', { method: 'POST', path: '/items/media_person', after: 1, status: 400, message: 'Invalid payload.' });
    await content.control('POST', 'hang', { method: 'POST', path: '/items/media_person_1' });
    await starten().click();
    await until(() => content.control('GET', 'held').then((r) => r.held), (n) => n === 1, 'the ensemble record is held');
    await page.locator('[data-kzv-steps] tr[data-status="inProgress"]').waitFor();
    try {
      await audit('importer-running');
    } finally {
      await content.control('POST', 'release');
    }
  });

  test('importer: ended with errors', async () => {
    await page.getByRole('status').filter({ hasText: 'Import abgeschlossen mit Fehlern' }).waitFor();
    await audit('importer-ended-with-errors');
  });

  test('importer: ended with success', async () => {
    await standIns.content.control('DELETE', 'faults');
    await page.goto(harness.assetOrigin + '/import');
    await page.getByText('Ziehe eine KZV-Datei hierher').waitFor({ timeout: 20000 });
    await dropOnZone(harness, page, [kzvFile], { x: 40, y: 200 });
    await page.getByText('Moby Dick / Moby-Dick').waitFor();
    await confirmEntered();
    await weiter().click();
    await starten().click();
    await page.getByRole('status').filter({ hasText: 'Import erfolgreich abgeschlossen' }).waitFor();
    await audit('importer-ended-with-success');
  });

  test('the start gate after a failed rebuild', async () => {
    await standIns.content.control('POST', 'fail', { method: 'GET', path: '/items/person', status: 500, message: 'kaputt' });
    const shown = (await harness.dialogs()).length;
    await page.goto(harness.assetOrigin + '/import');
    await until(() => harness.dialogs(), (d) => d.length === shown + 1, 'the alert');
    await page.locator('[data-zeq-modal]').getByText('Aktualisiere Datenbank... (0%)').waitFor();
    try {
      await audit('rebuild-failed');
    } finally {
      await standIns.content.control('DELETE', 'faults');
    }
  });

  test('logout', async () => {
    await page.goto(harness.assetOrigin + '/');
    await page.locator('h1', { hasText: 'Kelvaro' }).waitFor();
    await page.locator('nav button', { hasText: 'Allgemein' }).click();
    await page.getByRole('button', { name: 'Ausloggen' }).click();
    await waitForPath(page, '/logout');
    await page.getByRole('heading', { name: 'Ausgeloggt' }).waitFor();
    await audit('logout');
  });

  test('the update page', async () => {
    await standIns.release.control('POST', 'version', { text: '1.1.0\n' });
    await page.goto(harness.assetOrigin + '/');
    await waitForPath(page, '/update-available');
    await page.getByRole('heading', { name: 'Update verfügbar' }).waitFor();
    await audit('update-available');
  });

  test('the page that cannot check for updates, with its confirmation box', async () => {
    await standIns.release.control('POST', 'offline', { offline: true });
    await page.goto(harness.assetOrigin + '/');
    await waitForPath(page, '/cant-check-updates');
    await page.getByRole('heading', { name: 'Updates können nicht geprüft werden' }).waitFor();
    await page.getByRole('checkbox').waitFor();
    try {
      await audit('cant-check-updates');
    } finally {
      await standIns.release.control('POST', 'offline', { offline: false });
    }
  });
});
