// What Orca says on the GTK program, walked by the keyboard as a person who relies on a screen
// reader walks it: sign-in with its refusals and its question, the rebuild, the home page, the
// converter with a faulty list and the sample list (a person linked through the search, the save
// dialog cancelled and then used), the importer with its run, and signing out. Lists come by a
// drag from another program's window, as there is no other way to drop them; everything else is
// real X keys. Orca (lib/orca.mjs) is heard through its debug log.
//
// The walk is a row of steps that must hold (the program must get where a person would get);
// on the way each moment of interest keeps what Orca said, and one test per point of what a
// person must hear judges those moments afterwards, so a point that is not heard fails alone
// while the walk goes on. The whole speech goes to tests/artifacts/orca-speech.txt, point by
// point and then in order.
import assert from 'node:assert/strict';
import { copyFile, mkdir, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { DEMO_KEY, SAMPLE_TSV, seedDemo } from './demo-data.mjs';
import { ARTIFACTS, startDesktop, stepper, until } from './lib/desktop.mjs';
import { startOrca } from './lib/orca.mjs';
import { containing, withText } from './lib/webdriver.mjs';

// What a person must hear at each point, by the content it carries; a failing point names the
// moments where Orca said something else.
const POINTS = {
  1: 'Tab stays in the page: past the last control comes the title bar, never an unnamed stop',
  2: 'returning from the save dialog and from a drop, the focus is spoken on its control',
  3: 'a page change is heard: the new page, the sign-out message, the rebuild',
  4: 'every control says whose it is: search results, table buttons, the 15-result note',
  5: 'the window\'s close button is named apart: "Fenster schließen"',
  6: 'the sign-in question is heard on "Nein, zurück": "Ist das korrekt?" and the account',
  7: 'refusals are heard on the key field',
  8: 'the import is heard: its start and "Import erfolgreich abgeschlossen"',
  9: 'the "Medien-ID" field speaks the title found',
  10: 'the converter\'s messages are heard: the counts after a drop, the "Meldungen" stop',
};

const SPEECH_WAIT_MS = 5000;
const CLOSED = /leaving form|grayed/i;
// Checks on one spoken string, each with the words it looks for (for the failure and the transcript).
const check = (what, fn) => Object.assign(fn, { what });
const has = (text) => check(JSON.stringify(text), (s) => s.includes(text));
// The home page's heading, not the window's name "VeltraneDB Kelvaro".
const homeHeading = check('"Kelvaro" (the home page\'s heading)', (s) => s.replace(/VeltraneDB Kelvaro/g, '').includes('Kelvaro'));

// Forty roles, each with a role type and a source quality that no rule knows: forty warnings and
// forty errors, more than the messages' area shows, so that it becomes a Tab stop.
const FORTY_FAULTS = [
  'Media ID:\t4712',
  '',
  'Benannte Rollen',
  'Rolle\tDeutsche Stimme\tOriginalstimme\tRollentyp\tQuellenqualität\tEpisoden',
  ...Array.from({ length: 40 }, (_, i) => `Rolle ${i + 1}\tStimme ${i + 1}\tOriginal ${i + 1}\tTyp ${i + 1}\tQualität ${i + 1}\t1`),
  '',
  'Ensemble',
  'Deutsche Stimme\tEpisoden\tQuellenqualität\tHinweis',
  '',
  'Mitwirkende',
  'Tätigkeit\tPerson\tEpisoden\tQuellenqualität\tHinweis',
  '',
].join('\n');

/**
 * Where the page's focus is, as far as the keys are concerned: null while the document does not
 * have the focus (the web view's container has it, or another window); else the focused
 * element's label and where it stands.
 */
function focusNow() {
  if (!document.hasFocus()) return null;
  const e = document.activeElement;
  if (!e || e === document.body) return { label: null };
  const tr = e.closest('tbody tr');
  return {
    label: (e.getAttribute('aria-label') || e.labels?.[0]?.textContent || e.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 80),
    tag: e.tagName.toLowerCase(),
    window: e.getAttribute('data-kzv-window-button'),
    table: e.closest('[data-table]')?.getAttribute('data-table') ?? null,
    row: tr ? [...tr.parentElement.children].indexOf(tr) : null,
    person: e.closest('[data-person-row]')?.getAttribute('data-person-row') ?? null,
    messages: e.hasAttribute('data-kzv-messages'),
  };
}

describe('what Orca says on the GTK program, walked by the keyboard', () => {
  let desk, x, orca;
  const wd = () => desk.wd;
  const step = stepper(() => desk);
  /** @type {{ point: number, moment: string, said: string[], misses: string[] }[]} */
  const moments = [];

  before(async () => {
    desk = await startDesktop({ prefix: 'gtk-orca' });
    x = desk.x;
    await seedDemo(desk, { seeded: 1200 });
  });
  after(async () => {
    const all = orca ? orca.all() : [];
    await orca?.stop();
    // Orca's whole log beside the transcript, for what the transcript leaves out.
    if (orca) await copyFile(orca.log, path.join(ARTIFACTS, 'orca-debug.log'));
    await desk?.stop();
    await writeTranscript(moments, all);
    step.report();
  });

  /**
   * Keeps what Orca has said since `mark` as a moment of `point`: it waits until every check of
   * `says` holds for one of the strings, then looks that none of `never` matches any. What is not
   * heard is kept as a miss, for the point's test.
   */
  const listen = async (point, moment, mark, { says = [], never = [] }) => {
    const unmet = (said) => says.filter((c) => !said.some((s) => c(s)));
    let said;
    try {
      said = await orca.heard(mark, (s) => unmet(s).length === 0, moment, SPEECH_WAIT_MS);
    } catch (e) {
      if (!e.said) throw e;
      said = e.said;
    }
    const misses = [
      ...unmet(said).map((c) => `not heard: ${c.what}`),
      ...never.filter((re) => said.some((s) => re.test(s))).map((re) => `heard: ${re}`),
    ];
    moments.push({ point, moment, said, misses });
    return said;
  };

  const focused = () => wd().exec(focusNow);
  /**
   * Presses `key` (Tab, or shift+Tab) until the focus passes `check`; answers the speech mark
   * taken before the last press, so that what Orca said on landing there is `since(mark)`.
   */
  const tabTo = async (check, what, { key = 'Tab', max = 60 } = {}) => {
    for (let i = 0; i < max; i++) {
      const mark = orca.mark();
      await x.key(key);
      const now = await focused();
      if (now && check(now)) return mark;
    }
    assert.fail(`${what} not reached with ${key}: ${JSON.stringify(await focused())}`);
  };
  const labelled = (label) => (f) => f.label === label;
  /** The window that `key` opens (a dialog of the program's), once it shows. */
  const newWindowAfter = async (key) => {
    const shown = await x.windows('.');
    await x.key(key);
    return until(async () => (await x.windows('.')).find((id) => !shown.includes(id)), Boolean, `a window opens on ${key}`);
  };

  step('1 Orca starts on the desktop and the program starts with the key field focused', async () => {
    orca = await startOrca(desk, { timeoutMs: 60000 });
    await desk.startProgram(path.join(desk.root, 'exit-1'));
    await wd().find(withText('h2', 'Einloggen'), { timeoutMs: 60000 });
    await until(focused, (f) => f?.label === 'API-Key', 'the key field has the focus at start');
    await orca.heard(0, (said) => said.some(has('API-Key')), 'Orca speaks the key field');
  });

  step('2 sign-in: Tab past the last control, an empty key and a wrong key refused, the right one asked about', async () => {
    await tabTo(labelled('Einloggen'), '"Einloggen"');
    let mark = orca.mark();
    await x.key('Tab');
    await listen(1, 'Tab from the login page\'s last control', mark, { says: [has('Allgemein')], never: [CLOSED] });
    if ((await focused())?.label !== 'Allgemein') await tabTo(labelled('Allgemein'), '"Allgemein"');
    mark = orca.mark();
    await x.key('shift+Tab');
    await listen(1, 'Shift+Tab from "Allgemein" on the login page', mark, { says: [has('Einloggen')], never: [CLOSED] });
    await tabTo(labelled('API-Key'), 'the key field');

    mark = orca.mark();
    await x.key('Return');
    await wd().find(containing('Bitte gib einen API-Key ein'));
    await listen(7, 'Return on the empty key field', mark, { says: [has('Bitte gib einen API-Key ein')] });

    await x.type('kein-gueltiger-key');
    mark = orca.mark();
    await x.key('Return');
    await wd().find(containing('Ungültiger API-Key'));
    await until(focused, (f) => f?.label === 'API-Key', 'the key field has the focus after the refusal');
    await listen(7, 'Return on a wrong key', mark, { says: [has('Ungültiger API-Key')] });

    // Each key goes through Orca before the program sees it, so the field is read once it has
    // them all.
    await x.key('ctrl+a');
    await x.type(DEMO_KEY);
    await until(() => wd().exec(() => document.activeElement.value), (v) => v === DEMO_KEY, 'the key in the field', 10000);
    mark = orca.mark();
    await x.key('Return');
    await wd().find(containing('Ist das korrekt?'));
    await until(focused, (f) => f?.label === 'Nein, zurück', 'the question has the focus on "Nein, zurück"');
    await listen(6, 'the question takes the focus on "Nein, zurück"', mark, { says: [has('Nein, zurück'), has('Ist das korrekt?'), has('Anna')] });
  });

  step('3 "Ja, einloggen": the rebuild, then the home page', async () => {
    await tabTo(labelled('Ja, einloggen'), '"Ja, einloggen"');
    const mark = orca.mark();
    await x.key('Return');
    await wd().find(withText('h1', 'Kelvaro'), { timeoutMs: 300000 });
    await listen(3, 'the rebuild and the arrival at home', mark, { says: [has('Aktualisiere Datenbank'), homeHeading] });
  });

  step('4 home: Tab past the last link and back, the window\'s close button', async () => {
    await tabTo(labelled('Datenbank Explorer'), 'the last link');
    let mark = orca.mark();
    await x.key('Tab');
    await listen(1, 'Tab from the home page\'s last link', mark, { says: [has('Allgemein')], never: [CLOSED] });
    if ((await focused())?.label !== 'Allgemein') await tabTo(labelled('Allgemein'), '"Allgemein"');
    mark = orca.mark();
    await x.key('shift+Tab');
    await listen(1, 'Shift+Tab from "Allgemein"', mark, { says: [has('Datenbank Explorer')], never: [CLOSED] });

    mark = await tabTo((f) => f.window === 'close', 'the window\'s close button');
    await listen(5, 'Tab to the window\'s close button on the home page', mark, { says: [has('Fenster schließen')] });

    // "Miau" opens a message box; its button closes it.
    await tabTo((f) => f.window === 'cat', '"Miau"', { key: 'shift+Tab' });
    const box = await newWindowAfter('Return');
    await until(async () => (await x.xdotool('getactivewindow')) === box, Boolean, 'the message box has the keyboard');
    mark = orca.mark();
    await x.key('Return');
    await until(() => x.windows('.'), (ids) => !ids.includes(box), 'the message box closes');
    await listen(2, 'the message box closed', mark, { says: [has('Miau')], never: [CLOSED] });
  });

  step('5 the converter takes a faulty list: its messages', async () => {
    let mark = await tabTo(labelled('TSV zu KZV Konverter'), 'the converter\'s link');
    await orca.heard(mark, (said) => said.some(has('TSV zu KZV Konverter')), 'the link is spoken');
    mark = orca.mark();
    await x.key('Return');
    await wd().find(containing('Ziehe eine TSV-Datei hierher'));
    await listen(3, 'Return on the home page\'s link "TSV zu KZV Konverter"', mark, { says: [has('TSV zu KZV Konverter')] });

    const list = await desk.homeFile('Vierzig Fehler.tsv', FORTY_FAULTS);
    mark = orca.mark();
    const dropped = await desk.dropOnZone(list);
    assert.equal(dropped.action, 'copy', dropped.said);
    await wd().find('//*[@data-messages="errors"]//li[normalize-space(.)="Ein Rollentyp ist ungültig: Typ 40"]', { timeoutMs: 20000 });
    const counted = (word) => check(`a number of "${word}…"`, (s) => s.includes(word) && /\d/.test(s));
    await listen(10, 'the faulty list dropped', mark, { says: [counted('Warnung'), counted('Fehler')] });
    // The list's messages take the focus that the drop's loading view took from the page.
    await listen(2, 'back in the window after the faulty list\'s drop', mark, {
      says: [has('Meldungen')],
      never: [CLOSED],
    });

    // From the control before it, as a person coming back to the messages would.
    if ((await focused())?.messages) await x.key('shift+Tab');
    mark = await tabTo((f) => f.messages, 'the "Meldungen" stop');
    await listen(10, 'Tab to the "Meldungen" stop', mark, { says: [has('Meldungen'), counted('Warnung'), counted('Fehler')] });
  });

  step('6 the sample list: the table buttons, the person search, a link by hand', async () => {
    await tabTo(labelled('Zurück'), '"Zurück"');
    let mark = orca.mark();
    await x.key('Return');
    await wd().find(withText('h1', 'Kelvaro'));
    await listen(3, 'Return on "Zurück"', mark, { says: [homeHeading] });

    await tabTo(labelled('TSV zu KZV Konverter'), 'the converter\'s link');
    await x.key('Return');
    await wd().find(containing('Ziehe eine TSV-Datei hierher'));
    const before = await focused();
    const list = path.join(desk.root, 'home', 'Die Schatzinsel.tsv');
    await copyFile(SAMPLE_TSV, list);
    mark = orca.mark();
    const dropped = await desk.dropOnZone(list);
    assert.equal(dropped.action, 'copy', dropped.said);
    await wd().find('//*[@data-table="namedRoles"]//tbody/tr', { timeoutMs: 20000 });
    // The focus is where the page put it: on the list's messages, or on the page when there
    // are none, unless it stayed on its control.
    const landed = check('the messages, the page or the control focused before', (s) =>
      s.includes('Meldungen') || s.includes('TSV zu KZV Konverter') || (!!before?.label && s.includes(before.label)),
    );
    await listen(2, 'back in the window after the sample list\'s drop', mark, { says: [landed], never: [CLOSED] });

    const rowButton = (table, row) => (f) => f.table === table && f.row === row && f.tag === 'button';
    mark = await tabTo(rowButton('namedRoles', 0), 'the first row\'s button');
    await listen(4, 'the first row\'s "Verlinkung entfernen"', mark, { says: [has('Jim Hawkins')] });
    mark = await tabTo(rowButton('namedRoles', 3), 'Ben Gunn\'s button');
    await listen(4, 'Ben Gunn\'s "Person verlinken"', mark, { says: [has('Ben Gunn')] });

    // The search opens with the focus in its field; typing searches at once.
    await x.key('Return');
    await wd().find('//*[@data-person-search]//h2[normalize-space(.)="Person suchen"]');
    await until(focused, (f) => f?.label === 'Suche', 'the search field has the focus');
    await x.key('ctrl+a');
    mark = orca.mark();
    await x.type('e');
    await wd().find(containing('Ergebnisse werden auf 15 begrenzt'));
    await listen(4, 'a search with more than 15 results', mark, { says: [has('Ergebnisse werden auf 15 begrenzt')] });
    await x.key('ctrl+a');
    await x.type('Hanna');
    await wd().find('//*[@data-person-row="21"]');

    // From the search field backwards: the search's own buttons, then the window's.
    mark = await tabTo((f) => f.window === 'close', 'the window\'s close button', { key: 'shift+Tab' });
    await listen(5, 'Shift+Tab from the search to the window\'s close button', mark, { says: [has('Fenster schließen')] });

    const johanna = check('"Johanna Becker" with "21"', (s) => s.includes('Johanna Becker') && s.includes('21'));
    mark = await tabTo((f) => f.person === '21' && f.tag === 'a', 'Johanna Becker\'s "Im CMS öffnen"');
    await listen(4, 'Johanna Becker\'s "Im CMS öffnen"', mark, { says: [johanna] });
    mark = await tabTo((f) => f.person === '21' && f.tag === 'button', 'Johanna Becker\'s "Verlinken"');
    await listen(4, 'Johanna Becker\'s "Verlinken"', mark, { says: [johanna] });
    mark = orca.mark();
    await x.key('Return');
    await wd().gone('//*[@data-person-search]');
    await until(focused, (f) => rowButton('namedRoles', 3)(f ?? {}), 'the focus stays in Ben Gunn\'s row');
    await listen(4, 'linked: Ben Gunn\'s "Verlinkung entfernen"', mark, { says: [has('Ben Gunn')] });
  });

  let saved;
  step('7 the save dialog: cancelled, then used; Tab past the save button', async () => {
    await tabTo(labelled('Als KZV-Datei speichern'), '"Als KZV-Datei speichern"');
    let chooser = await newWindowAfter('Return');
    let mark = orca.mark();
    await x.key('Escape');
    await until(() => x.windows('.'), (ids) => !ids.includes(chooser), 'the file chooser closes');
    await listen(2, 'the save dialog cancelled', mark, { says: [has('Als KZV-Datei speichern')], never: [CLOSED] });

    if ((await focused())?.label !== 'Als KZV-Datei speichern') await tabTo(labelled('Als KZV-Datei speichern'), '"Als KZV-Datei speichern"');
    chooser = await newWindowAfter('Return');
    saved = path.join(desk.root, 'home', 'Hoerspiele', 'Die Schatzinsel.kzv');
    await mkdir(path.dirname(saved));
    await until(async () => (await x.xdotool('getactivewindow')) === chooser, Boolean, 'the file chooser has the keyboard');
    await x.key('ctrl+a');
    await x.type(saved);
    mark = orca.mark();
    await x.key('Return');
    await until(() => x.windows('.'), (ids) => !ids.includes(chooser), 'the file chooser closes');
    await until(() => stat(saved).then((s) => s.size, () => 0), (n) => n > 0, 'the saved file');
    await listen(2, 'the save dialog used', mark, { says: [has('Als KZV-Datei speichern')], never: [CLOSED] });

    if ((await focused())?.label !== 'Als KZV-Datei speichern') await tabTo(labelled('Als KZV-Datei speichern'), '"Als KZV-Datei speichern"');
    mark = orca.mark();
    await x.key('Tab');
    await listen(1, 'Tab from the converter\'s last control', mark, { says: [has('Allgemein')], never: [CLOSED] });
  });

  step('8 the importer: the title found, the run', async () => {
    await tabTo(labelled('Zurück'), '"Zurück"');
    await x.key('Return');
    await wd().find(withText('h1', 'Kelvaro'));
    let mark = await tabTo(labelled('Importer'), 'the importer\'s link');
    await orca.heard(mark, (said) => said.some(has('Importer')), 'the link is spoken');
    mark = orca.mark();
    await x.key('Return');
    await wd().find(containing('Ziehe eine KZV-Datei hierher'));
    await listen(3, 'Return on the home page\'s link "Importer"', mark, { says: [has('Importer')] });

    const dropped = await desk.dropOnZone(saved);
    assert.equal(dropped.action, 'copy', dropped.said);
    await wd().find(containing('Die Schatzinsel / Treasure Island'));
    mark = await tabTo(labelled('Medien-ID'), 'the "Medien-ID" field');
    await listen(9, 'Tab to the "Medien-ID" field', mark, { says: [has('Die Schatzinsel / Treasure Island')] });

    await tabTo(labelled('Ich habe die Daten eingepflegt UND den Eintrag gespeichert.'), 'the checkbox');
    await x.key('space');
    await tabTo(labelled('Weiter'), '"Weiter"');
    await x.key('Return');
    await wd().find('//*[@data-kzv-steps]//tr');
    await tabTo(labelled('Starten'), '"Starten"');
    // Each write takes a while, as on the content server: the run lasts long enough for a
    // screen reader to hear its start before its end.
    await desk.content.control('POST', 'slow', { method: 'POST', path: '/items/media_person', ms: 300, count: null });
    mark = orca.mark();
    await x.key('Return');
    await wd().find(containing('Import erfolgreich abgeschlossen'), { timeoutMs: 60000 });
    await desk.content.control('DELETE', 'faults');
    await listen(8, 'the import run, from "Starten" to its end', mark, { says: [has('Der Import läuft'), has('Import erfolgreich abgeschlossen')] });
  });

  step('9 signing out through the title bar, and the window closed by its button', async () => {
    await tabTo(labelled('Allgemein'), '"Allgemein"');
    await x.key('Return');
    await tabTo(labelled('Ausloggen'), '"Ausloggen"');
    const mark = orca.mark();
    await x.key('Return');
    await wd().find(withText('h2', 'Ausgeloggt'));
    await listen(3, 'Return on "Ausloggen"', mark, { says: [has('Ausgeloggt'), has('erfolgreich ausgeloggt')] });

    await tabTo((f) => f.window === 'close', 'the window\'s close button');
    await x.key('Return');
    assert.equal(await desk.exitCode(path.join(desk.root, 'exit-1')), 0);
  });

  for (const [point, what] of Object.entries(POINTS)) {
    test(`point ${point}: ${what}`, () => {
      const mine = moments.filter((m) => m.point === Number(point));
      assert.ok(mine.length > 0, 'the walk never reached this point');
      const missed = mine.filter((m) => m.misses.length > 0);
      assert.deepEqual(
        missed.map((m) => `${m.moment}: ${m.misses.join('; ')}; Orca said ${JSON.stringify(m.said)}`),
        [],
      );
    });
  }
});

/** The walk's speech, point by point with each moment's verdict, then everything in order. */
async function writeTranscript(moments, all) {
  const lines = [`What Orca said on the walk (${new Date().toISOString()})`, ''];
  for (const [point, what] of Object.entries(POINTS)) {
    lines.push(`== ${point}. ${what}`);
    const mine = moments.filter((m) => m.point === Number(point));
    if (mine.length === 0) lines.push('   (not reached)');
    for (const m of mine) {
      lines.push(`-- ${m.moment}: ${m.misses.length === 0 ? 'heard' : m.misses.join('; ')}`);
      for (const s of m.said) lines.push(`   ${s.replace(/\n/g, '\n   ')}`);
    }
    lines.push('');
  }
  lines.push('== Everything Orca said, in order');
  for (const s of all) lines.push(`   ${s.replace(/\n/g, '\n   ')}`);
  await mkdir(ARTIFACTS, { recursive: true });
  await writeFile(path.join(ARTIFACTS, 'orca-speech.txt'), `${lines.join('\n')}\n`);
}
