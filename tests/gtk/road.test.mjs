// The main road on the GTK program itself, the way an editor walks it: first start with an
// empty home, sign in, the rebuild, a cast list dragged from another program onto the window,
// linked, saved through the GTK file chooser, imported into the content stand-in, signed out
// through the title bar's menu, and a second start that lands on the login page. The program is
// started by WebKitGTK's WebDriver, which only reads the page; every click, key and drag is real
// X input through xdotool, and every step leaves a screenshot in tests/artifacts/.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFile, mkdir, readFile, stat } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe } from 'node:test';
import { promisify } from 'node:util';

import { CAST, DEMO_KEY, SAMPLE_MEDIA_ID, SAMPLE_TSV, seedDemo } from './demo-data.mjs';
import { IDENTIFIER, repoRoot, sleep, startDesktop, stepper, until, WINDOW } from './lib/desktop.mjs';
import { containing, withText } from './lib/webdriver.mjs';

// Three pages of the directory's paging; the demo seeds more.
const SEEDED = 1200;

const { decode } = createRequire(path.join(repoRoot, 'web/package.json'))('@msgpack/msgpack');

const named = (roleName, germanVoice, originalVoice, roleType, sourceQuality, episodes, personLink, personLinkName) =>
  ({ roleName, germanVoice, originalVoice, roleType, sourceQuality, episodes, personLink, personLinkName });

// The sample as the converter shows it after Ben Gunn is linked by hand; Billy Bones stays new.
const expectedDocument = {
  mediaId: SAMPLE_MEDIA_ID,
  namedRoles: [
    named('Jim Hawkins', 'Jonas Brenner', 'Bobby Driscoll', 'main', 'confirmed', '1-6', 3, 'Jonas Brenner'),
    named('Long John Silver', 'Björn Krämer', 'Robert Newton', 'main', 'confirmed', '1-6', 4, 'Björn Krämer'),
    named('Doktor Livesey', 'Lena Schäfer', "Dennis O'Dea", 'secondary', 'probable', '1-3,5', 2, 'Lena Schäfer'),
    named('Ben Gunn', 'Jo Becker', 'Geoffrey Wilkinson', 'secondary', 'guess', '4-6', 21, 'Johanna Becker'),
    named('Billy Bones', 'Ole Brandt', 'Finlay Currie', 'secondary', 'confirmed', '1', null, null),
  ],
  ensembleRoles: [
    { germanVoice: 'Ömer Yıldız', episodes: '2,4', sourceQuality: 'confirmed', note: 'Piraten', personLink: 11, personLinkName: 'Ömer Yıldız' },
    { germanVoice: 'Sören Lüdtke', episodes: '5', sourceQuality: 'probable', note: null, personLink: 7, personLinkName: 'Sören Lüdtke' },
  ],
  crewRoles: [
    { role: 'Dialogbuch', person: 'Käthe von Arnsberg', episodes: '1-6', sourceQuality: 'confirmed', note: null, personLink: 6, personLinkName: 'Käthe von Arnsberg' },
    { role: 'Synchronregie', person: 'Maria Lindqvist', episodes: '1-6', sourceQuality: 'probable', note: 'nur Staffel 1', personLink: 14, personLinkName: 'Maria Lindqvist' },
  ],
  studios: [{ companyName: 'Tonstudio Nordlicht GmbH', episodes: '1-6', note: 'Hamburg' }],
  publishers: [],
  metadata: [{ key: 'Synchronjahr', value: '1973' }],
  flags: [{ flag: 'Vollständig', value: true }],
};

describe('the main road on the GTK program', () => {
  let desk, root, x, content, release;
  // The page of the program that runs now.
  let wd;
  const step = stepper(() => desk);
  const shot = (...args) => desk.shot(...args);
  const press = (...args) => desk.press(...args);
  const tableRows = (...args) => desk.tableRows(...args);
  const keyring = () => desk.keyring();
  const exitCode = (file) => desk.exitCode(file);
  const endSession = () => desk.endSession();
  const startProgram = async (exitFile) => {
    await desk.startProgram(exitFile);
    ({ wd } = desk);
  };

  // A file dragged from another program's window onto the listening drop zone: the window takes it.
  const dragFile = async (file) => {
    const { code, action, said } = await desk.dropOnZone(file);
    assert.equal(code, 0, `the window did not take the drop: ${said}`);
    assert.equal(action, 'copy', said);
  };

  before(async () => {
    desk = await startDesktop({ prefix: 'gtk-road' });
    ({ root, x, content, release } = desk);
  });
  after(async () => {
    await desk?.stop();
    step.report();
  });

  step('1 first start: the update check passes, a wrong key is refused, the right one confirmed', async () => {
    const persons = await seedDemo({ content, release }, { seeded: SEEDED });
    assert.equal(persons, CAST.length + SEEDED);
    await startProgram(path.join(root, 'exit-1'));
    await wd.find(withText('h2', 'Einloggen'));
    assert.equal(await wd.url(), 'kelvaro://localhost/login');
    await shot('login');

    await press('//input[@type="password"]');
    await x.type('kein-gueltiger-key');
    await x.key('Return');
    await wd.find(containing('Ungültiger API-Key'));
    assert.equal(await wd.exec(() => document.querySelector('input[type=password]').value), 'kein-gueltiger-key');
    await shot('wrong-key');

    await press('//input[@type="password"]');
    await x.key('ctrl+a');
    await x.type(DEMO_KEY);
    await press(withText('button', 'Einloggen'));
    await wd.find(withText('button', 'Ja, einloggen'));
    await shot('confirm-user');
    await press(withText('button', 'Ja, einloggen'));
  });

  step('2 the gate rebuilds the directory under its modal and reaches the home page', async () => {
    await wd.find(containing('Aktualisiere Datenbank...'), { timeoutMs: 20000 });
    await shot('rebuild');
    await wd.find(withText('h1', 'Kelvaro'), { timeoutMs: 300000 });
    await wd.gone(containing('Aktualisiere Datenbank...'));
    await shot('home');
    assert.equal(await keyring(), DEMO_KEY);
    const db = path.join(root, 'data', IDENTIFIER, 'kelvaro.db');
    const { stdout } = await promisify(execFile)('sqlite3', ['-json', db, 'SELECT id, primaryName FROM people ORDER BY id'], { maxBuffer: 1 << 26 });
    const stored = JSON.parse(stdout);
    const served = (await content.control('GET', 'persons')).data;
    assert.deepEqual(stored, served.map((p) => ({ id: p.id, primaryName: p.name })).sort((a, b) => a.id - b.id));
  });

  let saved;
  step('3 the converter takes a dragged list, links one entry by hand and saves through the chooser', async () => {
    await press(containing('TSV zu KZV Konverter'));
    await wd.find(containing('Ziehe eine TSV-Datei hierher'));
    const list = path.join(root, 'home', 'Die Schatzinsel.tsv');
    await copyFile(SAMPLE_TSV, list);
    // A web link is no file: the window refuses it and the drag source hears so; the page, told of
    // a drop without paths, asks for one file.
    const refused = await desk.dropOnZone('https://veltranedb.invalid/Die%20Schatzinsel.tsv');
    assert.deepEqual([refused.code, refused.action], [1, 'none'], refused.said);
    await wd.find(containing('Bitte nur eine Datei gleichzeitig hochladen.'));
    await dragFile(list);
    await wd.find('//*[@data-table="namedRoles"]//tbody/tr', { timeoutMs: 20000 });
    assert.deepEqual(await tableRows('namedRoles'), [
      ['Jim Hawkins', 'Bobby Driscoll', 'main', 'confirmed', '1-6', 'Jonas Brenner', 'Verlinken mit #3 (Jonas Brenner)'],
      ['Long John Silver', 'Robert Newton', 'main', 'confirmed', '1-6', 'Björn Krämer', 'Verlinken mit #4 (Björn Krämer)'],
      ['Doktor Livesey', "Dennis O'Dea", 'secondary', 'probable', '1-3,5', 'Lena Schäfer', 'Verlinken mit #2 (Lena Schäfer)'],
      ['Ben Gunn', 'Geoffrey Wilkinson', 'secondary', 'guess', '4-6', 'Jo Becker', 'Neu anlegen'],
      ['Billy Bones', 'Finlay Currie', 'secondary', 'confirmed', '1', 'Ole Brandt', 'Neu anlegen'],
    ]);
    assert.deepEqual(await tableRows('ensembleRoles'), [
      ['2,4', 'confirmed', 'Piraten', 'Ömer Yıldız', 'Verlinken mit #11 (Ömer Yıldız)'],
      ['5', 'probable', '', 'Sören Lüdtke', 'Verlinken mit #7 (Sören Lüdtke)'],
    ]);
    assert.deepEqual(await tableRows('crewRoles'), [
      ['Dialogbuch', '1-6', 'confirmed', '', 'Käthe von Arnsberg', 'Verlinken mit #6 (Käthe von Arnsberg)'],
      ['Synchronregie', '1-6', 'probable', 'nur Staffel 1', 'Maria Lindqvist', 'Verlinken mit #14 (Maria Lindqvist)'],
    ]);
    await shot('converter-tables');

    // Ben Gunn's voice is found under another of her names.
    await press('(//*[@data-table="namedRoles"]//tbody/tr)[4]//button[@aria-label="Person verlinken"]');
    await wd.find('//*[@data-person-search]//h2[normalize-space(.)="Person suchen"]');
    await press('//*[@data-person-search]//input');
    await x.key('ctrl+a');
    await x.type('Hanna');
    await press('//*[@data-person-row="21"]//button[@aria-label="Verlinken"]');
    await wd.gone('//*[@data-person-search]');
    assert.equal((await tableRows('namedRoles'))[3][6], 'Verlinken mit #21 (Johanna Becker)');
    await shot('converter-linked');

    const shown = await x.windows('.');
    await press(withText('button', 'Als KZV-Datei speichern'));
    const chooser = await until(async () => (await x.windows('.')).find((id) => !shown.includes(id)), Boolean, 'the file chooser opens');
    const title = await x.xdotool('getwindowname', chooser);
    await sleep(500);
    // xdotool types letters outside the US keymap through a remapped key that is lost now and
    // then on a busy machine, so the typed path stays ASCII.
    saved = path.join(root, 'home', 'Hoerspiele', 'Die Schatzinsel.kzv');
    await mkdir(path.dirname(saved));
    await x.key('ctrl+a');
    await x.type(saved);
    await shot('save-chooser', { page: false });
    await x.key('Return');
    await until(() => x.windows('.'), (ids) => !ids.includes(chooser), `the file chooser "${title}" closes`);
    await until(() => stat(saved).then((s) => s.size, () => 0), (n) => n > 0, 'the saved file');
    assert.deepEqual(decode(await readFile(saved)), expectedDocument);
  });

  step('4 the importer takes the saved file, finds the title and imports it', async () => {
    await press('//*[@aria-label="Zurück"]');
    await press(containing('Importer'));
    await wd.find(containing('Ziehe eine KZV-Datei hierher'));
    await content.clearRequests();
    await dragFile(saved);
    await wd.find(containing('Die Schatzinsel / Treasure Island'));
    await shot('importer-title');
    await press(containing('Ich habe die Daten eingepflegt UND den Eintrag gespeichert.'));
    await press(withText('button', 'Weiter'));
    await press(withText('button', 'Starten'));
    await wd.find(containing('Import erfolgreich abgeschlossen'), { timeoutMs: 30000 });
    await shot('import-done');

    const items = async (c) => (await content.control('GET', `items/${c}`)).data;
    const ole = (await items('person')).filter((p) => p.name === 'Ole Brandt');
    assert.equal(ole.length, 1, 'one new person');
    const roles = (list) => list.map((r) => [r.media_id, r.person_id]);
    assert.deepEqual(roles(await items('media_person')), [3, 4, 2, 21, ole[0].id].map((id) => [SAMPLE_MEDIA_ID, id]));
    assert.deepEqual(roles(await items('media_person_1')), [11, 7].map((id) => [SAMPLE_MEDIA_ID, id]));
    assert.deepEqual(roles(await items('media_person_2')), [6, 14].map((id) => [SAMPLE_MEDIA_ID, id]));
  });

  step('5 signing out through the title bar menu removes the key; the next start shows the login page', async () => {
    await press(withText('button', 'Allgemein'));
    await press(containing('Ausloggen'));
    await wd.find(withText('h2', 'Ausgeloggt'));
    await shot('signed-out');
    assert.equal(await keyring(), null);
    await press('//*[@data-kzv-window-button="close"]');
    assert.equal(await exitCode(path.join(root, 'exit-1')), 0);
    await endSession();

    await startProgram(path.join(root, 'exit-2'));
    await wd.find(withText('h2', 'Einloggen'));
    assert.equal(await wd.url(), 'kelvaro://localhost/login');
    await shot('second-start');
  });

  step('6 closing the window ends the program with exit code 0', async () => {
    await press('//*[@data-kzv-window-button="close"]');
    assert.equal(await exitCode(path.join(root, 'exit-2')), 0);
    assert.deepEqual(await x.windows(WINDOW), []);
  });
});
