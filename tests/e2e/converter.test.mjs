// The converter page end to end, signed in through the start gate: a cast list dropped on the
// window is read, linked against the rebuilt person directory and shown in three tables with its
// doubtful cells flagged; an entry is linked through the search and another unlinked; the save
// dialog's path receives the .kzv file, whose bytes decode to the edited document.
import assert from 'node:assert/strict';
import { copyFile, mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { modalCardBox, screenshot } from './lib/browser.mjs';
import { repoRoot } from './lib/harness.mjs';
import { openSignedIn, startStandIns } from './lib/signed-in.mjs';
import { dropOnZone, until } from './lib/wait.mjs';

const { decode } = createRequire(path.join(repoRoot, 'web/package.json'))('@msgpack/msgpack');
const fixture = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures/converter/besetzung.tsv');

const person = (id, name, names) => ({
  id,
  name,
  names: names.map(([firstName, lastName]) => ({
    firstName, lastName, artistName: true, default: true, birthName: false, nickname: false, realName: false,
  })),
});

// "Jo Becker" of the list is nobody's name here, so it starts unlinked; "Grete Müller" is found
// inside the names of Grete Müller-Lang. The persons from id 30 on are on nobody's list; with
// them a search for "" finds more than the 15 it shows.
const directory = [
  person(2, 'Lena Schäfer', [['Lena', 'Schäfer']]),
  person(4, 'Björn Krämer', [['Björn', 'Krämer']]),
  person(6, 'Käthe von Arnsberg', [['Käthe', 'von Arnsberg']]),
  person(7, 'Sören Lüdtke', [['Sören', 'Lüdtke']]),
  person(9, 'Grete Müller-Lang', [['Grete', 'Müller']]),
  person(11, 'Ömer Yıldız', [['Ömer', 'Yıldız']]),
  person(14, 'Maria Lindqvist', [['Maria', 'Lindqvist']]),
  person(21, 'Johanna Becker', [['Johanna', 'Becker'], ['Hanna', 'Becker']]),
  person(23, 'Paul Becker', [['Paul', 'Becker']]),
  ...[['Ida', 'Winter'], ['Karl', 'Ostermann'], ['Nele', 'Brandt'], ['Till', 'Hagedorn'], ['Wiebke', 'Sander'], ['Ugo', 'Ferri'], ['Rosa', 'Quandt']]
    .map(([first, last], i) => person(30 + i, `${first} ${last}`, [[first, last]])),
];

const named = (roleName, germanVoice, originalVoice, roleType, sourceQuality, episodes, personLink, personLinkName) =>
  ({ roleName, germanVoice, originalVoice, roleType, sourceQuality, episodes, personLink, personLinkName });

// The document the file must hold after the edits below: Ishmael linked by hand, the
// Synchronregie entry unlinked, everything else as read and linked automatically.
const expectedDocument = {
  mediaId: 4711,
  namedRoles: [
    named('Kapitän Ahab', 'Björn Krämer', 'Gregory Peck', 'main', 'confirmed', '1-8', 4, 'Björn Krämer'),
    named('Starbuck', 'Lena Schäfer', 'Leo Genn', 'secondary', 'probable', '1-3,5', 2, 'Lena Schäfer'),
    named('Ishmael', 'Jo Becker', 'Richard Basehart', 'main', 'guess', '1,2,3', 21, 'Johanna Becker'),
    named('Queequeg (jung)', 'Grete Müller', 'Friedrich von Ledebur', 'Nebenrolle', 'confirmed', null, 9, 'Grete Müller-Lang'),
    named('Pip', 'Sören Lüdtke', null, null, null, null, 7, 'Sören Lüdtke'),
  ],
  ensembleRoles: [
    { germanVoice: 'Ömer Yıldız', episodes: '2,4', sourceQuality: 'confirmed', note: 'Matrosen', personLink: 11, personLinkName: 'Ömer Yıldız' },
    { germanVoice: 'Björn Krämer', episodes: '7', sourceQuality: 'probable', note: null, personLink: 4, personLinkName: 'Björn Krämer' },
  ],
  crewRoles: [
    { role: 'Dialogbuch', person: 'Käthe von Arnsberg', episodes: '1-8', sourceQuality: 'confirmed', note: null, personLink: 6, personLinkName: 'Käthe von Arnsberg' },
    { role: 'Synchronregie', person: 'Maria Lindqvist', episodes: '', sourceQuality: 'probable', note: 'nur Staffel 1', personLink: null, personLinkName: null },
    { role: 'Tonmeister', person: null, episodes: null, sourceQuality: null, note: null, personLink: null, personLinkName: null },
  ],
  studios: [{ companyName: 'Tonstudio Nordlicht GmbH', episodes: '1-8', note: 'Hamburg' }],
  publishers: [],
  metadata: [{ key: 'Synchronjahr', value: '1956' }],
  flags: [{ flag: 'Vollständig', value: true }],
};

// The rows of one table as the editor reads them, blanks squeezed.
const tableRows = (page, key) =>
  page.locator(`[data-table="${key}"] tbody tr`).evaluateAll((rows) =>
    rows.map((r) => [...r.cells].map((c) => c.textContent.replace(/\s+/g, ' ').trim())),
  );
const row = (page, key, index) => page.locator(`[data-table="${key}"] tbody tr`).nth(index);
const messages = (page, kind) => page.locator(`[data-messages="${kind}"] li`).allTextContents();
const isFocused = (locator) => locator.evaluate((el) => el === document.activeElement);

// The bottom edge of the title bar, which is drawn above everything else.
const TITLE_BAR_BOTTOM = 40;

describe('the converter page', () => {
  let standIns;
  let app;
  let page;
  before(async () => {
    standIns = await startStandIns();
    await standIns.content.control('POST', 'persons', { persons: directory });
    app = await openSignedIn(standIns, { pathname: '/tsv-to-kzv' });
    page = app.page;
    await page.getByText('Ziehe eine TSV-Datei hierher').waitFor({ timeout: 20000 });
  });
  after(async () => {
    await app?.close();
    await standIns?.stop();
  });

  test('a dropped cast list shows its three tables, linked, with the doubtful cells flagged', async () => {
    // A refused drop first: its message stays until a good one.
    await dropOnZone(app.harness, page, ['/tmp/liste.csv'], { x: 10, y: 10 });
    await page.getByRole('status').filter({ hasText: 'Nur .tsv Dateien sind erlaubt.' }).waitFor();

    const file = path.join(app.harness.home.root, 'Moby Dick.tsv');
    await copyFile(fixture, file);
    await app.harness.dragEnter([file], { x: 200, y: 300 });
    await app.harness.dragOver({ x: 200, y: 300 });
    await dropOnZone(app.harness, page, [file], { x: 200, y: 300 });
    await page.locator('[data-table="namedRoles"] tbody tr').first().waitFor();
    assert.equal(await page.getByText('Nur .tsv Dateien sind erlaubt.').count(), 0);

    assert.deepEqual(await page.locator('h2.styled').allTextContents(), ['Named Roles', 'Ensemble', 'Weitere Mitwirkende']);
    assert.deepEqual(await tableRows(page, 'namedRoles'), [
      ['Kapitän Ahab', 'Gregory Peck', 'main', 'confirmed', '1-8', 'Björn Krämer', 'Verlinken mit #4 (Björn Krämer)'],
      ['Starbuck', 'Leo Genn', 'secondary', 'probable', '1-3,5', 'Lena Schäfer', 'Verlinken mit #2 (Lena Schäfer)'],
      ['Ishmael', 'Richard Basehart', 'main', 'guess', '1,2,3', 'Jo Becker', 'Neu anlegen'],
      ['Queequeg (jung)', 'Friedrich von Ledebur', 'Nebenrolle', 'confirmed', 'n/a', 'Grete Müller', 'Verlinken mit #9 (Grete Müller-Lang)'],
      ['Pip', '', '', '', 'n/a', 'Sören Lüdtke', 'Verlinken mit #7 (Sören Lüdtke)'],
    ]);
    assert.deepEqual(await tableRows(page, 'ensembleRoles'), [
      ['2,4', 'confirmed', 'Matrosen', 'Ömer Yıldız', 'Verlinken mit #11 (Ömer Yıldız)'],
      ['7', 'probable', '', 'Björn Krämer', 'Verlinken mit #4 (Björn Krämer)'],
    ]);
    assert.deepEqual(await tableRows(page, 'crewRoles'), [
      ['Dialogbuch', '1-8', 'confirmed', '', 'Käthe von Arnsberg', 'Verlinken mit #6 (Käthe von Arnsberg)'],
      ['Synchronregie', 'n/a', 'probable', 'nur Staffel 1', 'Maria Lindqvist', 'Verlinken mit #14 (Maria Lindqvist)'],
      ['Tonmeister', 'n/a', '', '', '', 'Neu anlegen'],
    ]);

    assert.deepEqual(await messages(page, 'errors'), [
      'Eine Episodenangabe ist ungültig: 1,2,3',
      'Ein Rollentyp ist ungültig: Nebenrolle',
      'Ein Rollentyp ist ungültig: ',
      'Der Rollenname "Queequeg (jung)" enthält einen Modifikator der reguläre Klammern verwendet. Bitte verwende stattdessen eckige Klammern: [jung]',
    ]);
    // Pip and the Tonmeister both lack a source quality: one line for the two.
    assert.deepEqual(await messages(page, 'warnings'), ['Eine Quellenqualität ist ungültig: ']);

    // The faulty episodes cell is drawn red, its good neighbour above green.
    const tintOf = (locator) => locator.evaluate((c) => getComputedStyle(c).backgroundColor);
    const faulty = await tintOf(row(page, 'namedRoles', 2).locator('td').nth(4));
    const good = await tintOf(row(page, 'namedRoles', 1).locator('td').nth(4));
    assert.notEqual(faulty, good);
    assert.match(faulty, /oklab|oklch|rgb/);
    const unchecked = await tintOf(row(page, 'namedRoles', 2).locator('td').nth(5));
    assert.ok(['rgba(0, 0, 0, 0)', 'transparent'].includes(unchecked), unchecked);

    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await screenshot(page, `converter-${scheme}`);
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await row(page, 'namedRoles', 2).locator('td').nth(4).scrollIntoViewIfNeeded();
    await screenshot(page, 'converter-flagged-cell');

    // The person page of a linked entry opens in the system browser.
    const link = row(page, 'namedRoles', 0).getByRole('link');
    assert.equal(await link.getAttribute('href'), 'http://127.0.0.1:47801/admin/content/person/4');
    await link.click();
    await until(() => app.harness.openedUrls(), (u) => JSON.stringify(u).includes('/admin/content/person/4'), 'the opened person page');

  });

  test('an entry is linked through the search and another unlinked, and the file holds both', async () => {
    await row(page, 'namedRoles', 2).getByRole('button', { name: 'Person verlinken' }).click();
    const modal = page.locator('[data-person-search]');
    await modal.getByRole('heading', { name: 'Person suchen' }).waitFor();
    assert.equal(await modal.locator('p strong').textContent(), 'Jo Becker');
    assert.equal(await modal.getByLabel('Suche').inputValue(), 'Jo Becker');
    await modal.getByText('Keine Ergebnisse gefunden.').waitFor();
    assert.deepEqual(
      (await modal.locator('[data-name-part]').allTextContents()).map((t) => t.trim()),
      ['Vorname', 'Nachname'],
    );
    await modal.locator('[data-name-part]').nth(1).click();
    assert.equal(await modal.getByLabel('Suche').inputValue(), 'Becker');
    await modal.locator('[data-person-row="23"]').waitFor();
    assert.deepEqual(
      await modal.locator('[data-person-row]').evaluateAll((rs) => rs.map((r) => r.textContent.replace(/\s+/g, ' ').trim())),
      ['Johanna Becker (#21) Weitere Namen: Hanna Becker', 'Paul Becker (#23)'],
    );
    await screenshot(page, 'converter-search');
    // Typing narrows the search, key by key.
    await modal.getByLabel('Suche').fill('');
    await modal.getByLabel('Suche').pressSequentially('Hanna');
    await until(() => modal.locator('[data-person-row]').count(), (n) => n === 1, 'one person for "Hanna"');
    await modal.locator('[data-person-row="21"]').getByRole('button', { name: 'Verlinken' }).click();
    await modal.waitFor({ state: 'detached' });
    assert.equal((await tableRows(page, 'namedRoles'))[2][6], 'Verlinken mit #21 (Johanna Becker)');

    await row(page, 'crewRoles', 1).getByRole('button', { name: 'Verlinkung entfernen' }).click();
    assert.equal((await tableRows(page, 'crewRoles'))[1][5], 'Neu anlegen');

    // A cancelled dialog writes nothing; the next one names the target.
    const target = path.join(app.harness.home.root, 'gespeichert', 'Moby Dick.kzv');
    await mkdir(path.dirname(target), { recursive: true });
    const shownBefore = (await app.harness.dialogs()).length;
    await app.harness.answerDialogs([null, target]);
    const saveButton = page.getByRole('button', { name: 'Als KZV-Datei speichern' });
    await saveButton.click();
    await until(() => app.harness.dialogs(), (d) => d.length === shownBefore + 1, 'the cancelled save dialog');
    await saveButton.click();
    const shown = await until(() => app.harness.dialogs(), (d) => d.length === shownBefore + 2, 'the save dialog');
    for (const d of shown.slice(shownBefore)) {
      assert.equal(d.type, 'save');
      assert.equal(d.defaultPath, 'Moby Dick.kzv');
      assert.deepEqual(d.filters, [{ name: 'KZV Datei', extensions: ['kzv'] }]);
      assert.equal(d.canCreateDirectories, true);
    }
    await until(() => stat(target).then((s) => s.size, () => 0), (size) => size > 0, 'the written file');
    const bytes = await readFile(target);
    assert.equal(bytes[0], 0x88, 'a map of eight entries');
    assert.deepEqual(decode(bytes), expectedDocument);
    // Nothing on the page changed by saving.
    assert.equal(await page.getByRole('status').filter({ hasText: 'Fehler' }).count(), 1);
  });

  // The Tonmeister has no person, so his search starts from "" and shows the first 15 persons:
  // at the window's default size its card is taller than the room below the title bar.
  const tonmeister = () => row(page, 'crewRoles', 2).getByRole('button', { name: 'Person verlinken' });

  test('a search taller than the room below the title bar scrolls there, and its close button can be reached', async () => {
    const layer = page.locator('[data-zeq-modal]');
    const search = layer.locator('[data-person-search]');
    const close = layer.getByRole('button', { name: 'Schließen' });
    await tonmeister().click();
    await until(() => search.locator('[data-person-row]').count(), (n) => n === 15, 'the first 15 persons');
    await search.getByRole('status').filter({ hasText: 'Ergebnisse werden auf 15 begrenzt. Möglicherweise findest du im CMS mehr.' }).waitFor();
    const { innerHeight } = await page.evaluate(() => ({ innerHeight: window.innerHeight }));
    assert.equal(innerHeight, 600);

    // At the start the card's top, heading and close button stand below the title bar.
    const atOpen = await modalCardBox(close);
    assert.ok(atOpen.bottom - atOpen.top > innerHeight - TITLE_BAR_BOTTOM, `the card is ${atOpen.bottom - atOpen.top} px high`);
    const margin = atOpen.top - TITLE_BAR_BOTTOM;
    assert.ok(margin > 0, `card top ${atOpen.top}`);
    const headingTop = await search.getByRole('heading', { name: 'Person suchen' }).evaluate((h) => h.getBoundingClientRect().top);
    assert.ok(headingTop >= TITLE_BAR_BOTTOM, `heading top ${headingTop}`);
    await screenshot(page, 'converter-search-long-open');

    // What scrolls is an area of the layer below the title bar, so its scrollbar is too.
    const scroller = await close.evaluate((el) => {
      let node = el.parentElement;
      while (node && !(node.scrollHeight > node.clientHeight && getComputedStyle(node).overflowY === 'auto')) node = node.parentElement;
      return node && { top: node.getBoundingClientRect().top, inLayer: node.closest('[data-zeq-modal]') !== null };
    });
    assert.deepEqual(scroller, { top: TITLE_BAR_BOTTOM, inLayer: true });

    // The wheel over the layer, beside the card, scrolls to the card's end: the same margin below.
    const cardBottom = async () => (await modalCardBox(close)).bottom;
    await page.mouse.move(100, 300);
    await page.mouse.wheel(0, 3000);
    const atEnd = await until(cardBottom, (b) => Math.abs(innerHeight - b - margin) <= 0.5, 'the card scrolled to its end');
    assert.ok(atEnd < innerHeight);
    assert.ok((await close.evaluate((b) => b.getBoundingClientRect().bottom)) < TITLE_BAR_BOTTOM, 'the close button scrolled away');
    await screenshot(page, 'converter-search-long-scrolled');

    // Back up, a notch at a time, until the close button shows below the title bar.
    const closeBox = () => close.evaluate((b) => {
      const r = b.getBoundingClientRect();
      return { top: r.top, x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    const shown = await until(
      async () => {
        const box = await closeBox();
        if (box.top < TITLE_BAR_BOTTOM) await page.mouse.wheel(0, -100);
        return box;
      },
      (box) => box.top >= TITLE_BAR_BOTTOM,
      'the close button back in view',
    );
    const hit = await close.evaluate((b, { x, y }) => document.elementFromPoint(x, y)?.closest('button') === b, shown);
    assert.equal(hit, true, 'nothing lies over the close button');
    await screenshot(page, 'converter-search-long-close-in-view');
    await page.mouse.click(shown.x, shown.y);
    await layer.waitFor({ state: 'detached' });
    assert.equal(await page.locator('[data-person-search]').count(), 0);
  });

  test('the search takes the focus as it opens and gives it back to the button that opened it', async () => {
    const layer = page.locator('[data-zeq-modal]');
    const field = layer.getByLabel('Suche');
    const close = layer.getByRole('button', { name: 'Schließen' });

    // Opened with a click: what is typed at once is searched for.
    await tonmeister().click();
    await field.waitFor();
    assert.equal(await isFocused(field), true);
    await page.keyboard.type('Winter');
    await until(
      () => layer.locator('[data-person-row]').evaluateAll((rs) => rs.map((r) => r.dataset.personRow)),
      (ids) => ids.join() === '30',
      'only Ida Winter',
    );
    assert.equal(await field.inputValue(), 'Winter');
    await close.click();
    await layer.waitFor({ state: 'detached' });
    assert.equal(await isFocused(tonmeister()), true);

    // Opened from the keyboard: Tab from the row above, Enter; Shift+Tab leads to the close button.
    await row(page, 'crewRoles', 1).getByRole('button').focus();
    await page.keyboard.press('Tab');
    assert.equal(await isFocused(tonmeister()), true);
    await page.keyboard.press('Enter');
    await field.waitFor();
    assert.equal(await isFocused(field), true);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await isFocused(close), true);
    await page.keyboard.press('Enter');
    await layer.waitFor({ state: 'detached' });
    assert.equal(await isFocused(tonmeister()), true);
  });
});

// A list of 40 named roles, each with its own unknown role type (an error) and its own unknown
// source quality (a warning): far more notice lines than the window holds. The voices are
// nobody's name, so every row keeps its "Person verlinken" button.
const MANY = 40;
const manyNoticesList = () =>
  [
    'Media ID:\t4712',
    'Benannte Rollen',
    'Rolle\tDeutsche Stimme\tOriginalstimme\tRollentyp\tQuellenqualität\tEpisoden',
    ...Array.from({ length: MANY }, (_, i) => `Rolle ${i + 1}\tStimme Nr. ${i + 1}\tOriginal ${i + 1}\tTyp ${i + 1}\tQualität ${i + 1}\t1-8`),
  ].join('\n') + '\n';

// Bytes that look like nothing, the same on every run (a small linear congruential generator):
// lines hundreds of bytes long without a blank, which the checks quote in their messages.
function garbage(size, seed) {
  const bytes = Buffer.alloc(size);
  let state = seed >>> 0;
  for (let i = 0; i < size; i++) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    bytes[i] = state >>> 24;
  }
  return bytes;
}

const faultless = path.join(path.dirname(fixture), 'ohne-fehler.tsv');

// The parts of the configurator's column, found from what they hold.
const column = (page) => page.locator('[data-configurator]');
const tableArea = (page) => page.locator('[data-table="namedRoles"]').locator('..');
const saveBar = (page) => page.getByRole('button', { name: 'Als KZV-Datei speichern' }).locator('..');
const noticeOf = (page, kind) => page.locator(`[data-messages="${kind}"]`).locator('xpath=ancestor::*[@role="status"][1]');
const lastMessage = (page, kind) => page.locator(`[data-messages="${kind}"] li`).last();
const boxOf = (locator) => locator.evaluate((el) => {
  const { top, bottom, left, right, height } = el.getBoundingClientRect();
  return { top, bottom, left, right, height };
});

// Whether an element shows in the window: its box lies inside it, below the title bar, and the
// point at its centre hits the element itself (nothing covers it, no clipping hides it).
const sight = (locator) => locator.evaluate((el, titleBarBottom) => {
  const r = el.getBoundingClientRect();
  const x = r.left + r.width / 2;
  const y = r.top + r.height / 2;
  const hit = document.elementFromPoint(x, y);
  const inside = r.top >= titleBarBottom && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth;
  return { top: r.top, bottom: r.bottom, x, y, shown: inside && hit !== null && el.contains(hit) };
}, TITLE_BAR_BOTTOM);

// Puts the mouse over the middle of the part of `over` that shows (inside the window, below the
// title bar and inside every box that clips it; of a list, the first that shows) and turns the
// wheel, a notch at a time towards `target`, until the target shows.
async function wheelIntoView(page, over, target, what) {
  const shownPart = (locator) => locator.evaluate((el, titleBarBottom) => {
    let { top, bottom, left, right } = el.getBoundingClientRect();
    top = Math.max(top, titleBarBottom);
    bottom = Math.min(bottom, innerHeight);
    left = Math.max(left, 0);
    right = Math.min(right, innerWidth);
    for (let node = el.parentElement; node; node = node.parentElement) {
      if (getComputedStyle(node).overflow === 'visible') continue;
      const clip = node.getBoundingClientRect();
      top = Math.max(top, clip.top);
      bottom = Math.min(bottom, clip.bottom);
      left = Math.max(left, clip.left);
      right = Math.min(right, clip.right);
    }
    const x = (left + right) / 2;
    const y = (top + bottom) / 2;
    return { top, bottom, left, right, x, y, hit: el.contains(document.elementFromPoint(x, y)) };
  }, TITLE_BAR_BOTTOM);
  const shows = (part) => part.bottom > part.top && part.right > part.left && part.hit;
  let band;
  for (const candidate of [over].flat()) {
    band = await shownPart(candidate);
    if (shows(band)) break;
  }
  assert.ok(shows(band), `${what}: nothing to turn the wheel over (${JSON.stringify(band)})`);
  await page.mouse.move(band.x, band.y);
  const notch = 100;
  return until(
    async () => {
      const seen = await sight(target);
      if (!seen.shown) {
        let dy = seen.y < band.top ? -notch : seen.y > band.bottom ? notch : 0;
        const dx = seen.x < band.left ? -notch : seen.x > band.right ? notch : 0;
        // In the band but hidden (cut at the band's edge): on towards where it stands.
        if (dx === 0 && dy === 0) dy = seen.y < band.y ? -notch : notch;
        await page.mouse.wheel(dx, dy);
      }
      return seen;
    },
    (seen) => seen.shown,
    what,
  );
}

describe('the converter page with more notices than the window holds', () => {
  let standIns;
  let app;
  let page;
  before(async () => {
    standIns = await startStandIns();
    await standIns.content.control('POST', 'persons', { persons: directory });
    app = await openSignedIn(standIns, { pathname: '/tsv-to-kzv' });
    page = app.page;
    await page.getByText('Ziehe eine TSV-Datei hierher').waitFor({ timeout: 20000 });
  });
  after(async () => {
    await app?.close();
    await standIns?.stop();
  });

  // A fresh converter page at the given size with `content` dropped on it as `name`, once its
  // cells are checked (the last named role's role type cell carries its tint).
  async function show(name, content, { width = 800, height = 600 } = {}) {
    await page.setViewportSize({ width, height });
    await page.goto(app.harness.assetOrigin + '/tsv-to-kzv');
    await page.getByText('Ziehe eine TSV-Datei hierher').waitFor({ timeout: 20000 });
    const file = path.join(app.harness.home.root, name);
    await writeFile(file, content);
    await dropOnZone(app.harness, page, [file], { x: 200, y: 300 });
    const lastRoleType = page.locator('[data-table="namedRoles"] tbody tr').last().locator('td').nth(2);
    await until(() => lastRoleType.evaluate((c) => c.className), (c) => c.trim() !== '', 'the checked cells');
  }

  test('at 800 × 600 the wheel brings the last warning and the last error into view', async () => {
    await show('Viele Hinweise.tsv', manyNoticesList());
    assert.deepEqual(await messages(page, 'warnings'), Array.from({ length: MANY }, (_, i) => `Eine Quellenqualität ist ungültig: Qualität ${i + 1}`));
    assert.deepEqual(await messages(page, 'errors'), Array.from({ length: MANY }, (_, i) => `Ein Rollentyp ist ungültig: Typ ${i + 1}`));
    await screenshot(page, 'converter-notices-many');

    await wheelIntoView(page, noticeOf(page, 'warnings'), lastMessage(page, 'warnings'), 'the last warning in view');
    await screenshot(page, 'converter-notices-many-last-warning');
    await wheelIntoView(page, noticeOf(page, 'warnings'), lastMessage(page, 'errors'), 'the last error in view');
    await screenshot(page, 'converter-notices-many-last-error');
    // Back up to the first warning: the wheel works both ways.
    await wheelIntoView(page, noticeOf(page, 'errors'), page.locator('[data-messages="warnings"] li').first(), 'the first warning in view');
  });

  test('at 800 × 600 the wheel over the tables reaches the last row, whose search opens and closes', async () => {
    await show('Viele Hinweise.tsv', manyNoticesList());
    const button = row(page, 'namedRoles', MANY - 1).getByRole('button', { name: 'Person verlinken' });
    const seen = await wheelIntoView(page, page.locator('[data-table="namedRoles"]'), button, 'the last row\'s button in view');
    await screenshot(page, 'converter-notices-many-last-row');
    // Clicked where the wheel left it, without being scrolled there by the click.
    await page.mouse.click(seen.x, seen.y);
    const modal = page.locator('[data-person-search]');
    await modal.getByRole('heading', { name: 'Person suchen' }).waitFor();
    assert.equal(await modal.locator('p strong').textContent(), `Stimme Nr. ${MANY}`);
    await page.locator('[data-zeq-modal]').getByRole('button', { name: 'Schließen' }).click();
    await page.locator('[data-zeq-modal]').waitFor({ state: 'detached' });
  });

  for (const size of [{ width: 640, height: 480 }, { width: 1280, height: 1024 }]) {
    test(`at ${size.width} × ${size.height} the tables keep 40 % of the column and every notice can be reached`, async () => {
      await show('Viele Hinweise.tsv', manyNoticesList(), size);
      const whole = await boxOf(column(page));
      const tables = await boxOf(tableArea(page));
      assert.ok(tables.height >= 0.4 * whole.height - 0.5, `tables ${tables.height} px of ${whole.height} px`);
      assert.ok(tables.bottom <= (await boxOf(saveBar(page))).top + 0.5, 'the tables end above the save bar');
      await wheelIntoView(page, noticeOf(page, 'warnings'), lastMessage(page, 'warnings'), 'the last warning in view');
      await wheelIntoView(page, noticeOf(page, 'warnings'), lastMessage(page, 'errors'), 'the last error in view');
    });
  }

  test('a binary file read as a list: every message can be reached and wraps inside its notice', async () => {
    await show('Rauschen.tsv', garbage(4096, 23));
    // The garbage must show the fault: messages with runs of text far longer than a line.
    const longest = await page.locator('[data-messages] li').evaluateAll((lis) =>
      Math.max(...lis.map((li) => Math.max(...li.textContent.split(/\s/).map((w) => w.length)))));
    assert.ok(longest > 150, `longest run without a blank: ${longest}`);
    // The text of every message ends inside its notice, left of the notice's right edge.
    const overhangs = await page.locator('[data-messages] li').evaluateAll((lis) => lis.map((li) => {
      const range = document.createRange();
      range.selectNodeContents(li);
      return range.getBoundingClientRect().right - li.closest('[role="status"]').getBoundingClientRect().right;
    }));
    assert.deepEqual(overhangs.filter((o) => o > 0), [], 'messages reaching past their notice');

    for (const kind of ['warnings', 'errors']) {
      const items = page.locator(`[data-messages="${kind}"] li`);
      const count = await items.count();
      assert.ok(count > 0, `${kind} shown`);
      for (let i = 0; i < count; i++) {
        const over = [noticeOf(page, 'warnings'), noticeOf(page, 'errors')];
        await wheelIntoView(page, over, items.nth(i), `${kind} ${i + 1} of ${count} in view`);
      }
    }
    await screenshot(page, 'converter-notices-binary');
  });

  test('notices that fit take their own height and leave the rest to the tables', async () => {
    // Without faults the tables reach from the column's top to the save bar.
    await show('Ohne Fehler.tsv', await readFile(faultless));
    assert.equal(await page.locator('[data-messages]').count(), 0);
    let whole = await boxOf(column(page));
    let tables = await boxOf(tableArea(page));
    let bar = await boxOf(saveBar(page));
    assert.deepEqual([tables.top, tables.bottom], [whole.top, bar.top]);
    assert.equal(bar.bottom, whole.bottom);

    // In a large window the first list's few notices stand whole, one below the other, and the
    // tables take the rest. (At 800 × 600 they need a little more than the 60 % left to them.)
    await show('Moby Dick.tsv', await readFile(fixture), { width: 1280, height: 1024 });
    whole = await boxOf(column(page));
    tables = await boxOf(tableArea(page));
    bar = await boxOf(saveBar(page));
    const warnings = await boxOf(noticeOf(page, 'warnings'));
    const errors = await boxOf(noticeOf(page, 'errors'));
    for (const kind of ['warnings', 'errors']) {
      const clipped = await noticeOf(page, kind).evaluate((n) => n.scrollHeight - n.clientHeight);
      assert.equal(clipped, 0, `the ${kind} notice is cut by ${clipped} px`);
    }
    // Each notice has a margin of 8 px above and below; neighbouring margins add up.
    assert.deepEqual([warnings.top, errors.top, tables.top], [whole.top + 8, warnings.bottom + 16, errors.bottom + 8]);
    assert.deepEqual([tables.bottom, bar.bottom], [bar.top, whole.bottom]);
  });
});
