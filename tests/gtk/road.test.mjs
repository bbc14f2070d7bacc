// The main road on the GTK program itself, the way an editor walks it: first start with an
// empty home, sign in, the rebuild, a cast list dragged from another program onto the window,
// linked, saved through the GTK file chooser, imported into the content stand-in, signed out
// through the title bar's menu, and a second start that lands on the login page. The program is
// started by WebKitGTK's WebDriver, which only reads the page; every click, key and drag is real
// X input through xdotool, and every step leaves a screenshot in tests/artifacts/.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, readdir, readFile, rename, rm, stat } from 'node:fs/promises';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { CONTENT_SERVER_PORT, RELEASE_SERVER_PORT, startContentServer, startReleaseServer } from '../servers/launch.mjs';
import { CAST, DEMO_KEY, SAMPLE_MEDIA_ID, SAMPLE_TSV, seedDemo } from './demo-data.mjs';
import { containing, startDriver, withText } from './lib/webdriver.mjs';
import { hands, startDisplay } from './lib/x.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '../..');
const out = process.env.KZV_OUT ?? path.join(repoRoot, 'out');
const PROGRAM = path.join(out, 'host/platform/gtk/kzv-local');
const SHOT = path.join(out, 'host/platform/gtk/kzv-gtk-shot');
const DRAG_SOURCE = path.join(out, 'host/platform/gtk/kzv-gtk-drag-source');
const ARTIFACTS = path.join(repoRoot, 'tests/artifacts');
const IDENTIFIER = 'com.veltranedb.kelvaro.desktop';
const WINDOW = '^VeltraneDB Kelvaro$';
// Three pages of the directory's paging; the demo seeds more.
const SEEDED = 1200;

const { decode } = createRequire(path.join(repoRoot, 'web/package.json'))('@msgpack/msgpack');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(probe, check, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (check(value)) return value;
    if (Date.now() > end) assert.fail(`${what}: last seen ${JSON.stringify(value)}`);
    await sleep(100);
  }
}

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
  let screen, x, content, release, root, env, driver, wd, win;
  let broken = false;
  let shots = 0;
  const timings = [];

  // Each step runs only while the road before it held.
  const step = (name, fn) =>
    test(name, async (t) => {
      if (broken) return t.skip('an earlier step failed');
      const started = Date.now();
      try {
        await fn();
      } catch (e) {
        broken = true;
        await shot(`failed-${name.split(' ')[0]}`, { page: false }).catch(() => {});
        throw e;
      } finally {
        timings.push([name, Date.now() - started]);
      }
    });

  // The web view paints a while after the page has changed: a picture is kept once two taken
  // in a row agree (or after a few seconds of a screen that keeps moving, such as a progress bar).
  const shot = async (name, { page = true } = {}) => {
    shots += 1;
    const file = path.join(ARTIFACTS, `gtk-road-${String(shots).padStart(2, '0')}-${name}.png`);
    const next = `${file}.next.png`;
    // Two animation frames: the page's last change has gone into a frame the view has drawn.
    // (A page that is gone leaves only the screen to wait for.)
    if (page) await wd.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))).catch(() => {});
    let last = null;
    for (let i = 0; i < 12; i++) {
      await sleep(250);
      await x.shot(next);
      const now = await readFile(next);
      if (last && now.equals(last)) break;
      last = now;
    }
    await rename(next, file);
  };

  // The program started by the driver, with `exitFile` receiving its exit code.
  const startProgram = async (exitFile) => {
    driver = await startDriver({ env: { ...env, KZV_ROAD_PROGRAM: PROGRAM, KZV_ROAD_EXIT: exitFile } });
    wd = await driver.session(path.join(here, 'lib/record-exit.sh'));
    win = await x.window(WINDOW);
  };
  const exitCode = (file) =>
    until(() => readFile(file, 'utf8').then((t) => t.trim(), () => ''), (t) => t !== '', 'the program ends', 20000).then(Number);
  const endSession = async () => {
    await wd?.delete();
    await driver?.stop();
    wd = undefined;
    driver = undefined;
  };

  // The screen point at the middle of `el`, once the pointer there would hit it: scrolled into
  // the window with the mouse wheel, sideways over a table that is wider than the window.
  const pointOf = async (el) => {
    for (let i = 0; i < 80; i++) {
      const seen = await wd.exec((e) => {
        const r = e.getBoundingClientRect();
        const cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        const hit = document.elementFromPoint(cx, cy);
        if (hit && (e === hit || e.contains(hit))) return { hit: true, x: cx, y: cy };
        // The nearest box that scrolls sideways and cuts the element off.
        for (let p = e.parentElement; p; p = p.parentElement) {
          const b = p.getBoundingClientRect();
          const style = getComputedStyle(p);
          if (p.scrollWidth > p.clientWidth && /auto|scroll/.test(style.overflowX) && (cx < b.left || cx > b.right)) {
            const y = Math.min(Math.max(b.top + 10, cy), b.bottom - 10, innerHeight - 10);
            return { hit: false, sideways: cx > b.right ? 7 : 6, x: (b.left + Math.min(b.right, innerWidth)) / 2, y };
          }
        }
        return { hit: false, wheel: cy > innerHeight / 2 ? 5 : 4, x: innerWidth / 2, y: innerHeight / 2 };
      }, el);
      const g = await x.geometry(win);
      if (seen.hit) return { x: g.x + seen.x, y: g.y + seen.y };
      await x.move(g.x + seen.x, g.y + seen.y);
      await x.xdotool('click', String(seen.sideways ?? seen.wheel));
      await sleep(100);
    }
    throw new Error('the element never came where the pointer could reach it');
  };
  const press = async (xpath, options) => {
    const el = await wd.find(xpath, options);
    const p = await pointOf(el);
    await x.click(p.x, p.y);
    return el;
  };
  const keyring = () =>
    promisify(execFile)('secret-tool', ['lookup', 'application', IDENTIFIER, 'name', 'api-key'], { env })
      .then((r) => r.stdout, () => null);

  // A file dragged from another program's window to `target` (a screen point) and dropped.
  const dragFile = async (file, target) => {
    const g = await x.geometry(win);
    const sx = g.x + g.width + 40 > 1280 - 200 ? 1280 - 220 : g.x + g.width + 40;
    const source = spawn(DRAG_SOURCE, ['' + sx, '' + (g.y + 360), file], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let said = '';
    source.stdout.on('data', (c) => (said += c));
    const ended = new Promise((r) => source.on('exit', (code) => r(code)));
    try {
      await until(() => said, (s) => s.includes('ready'), 'the drag source is shown', 10000);
      const from = await x.geometry(await x.window('^Quelle$'));
      await sleep(300);
      await x.drag({ x: from.x + 100, y: from.y + 100 }, [{ x: target.x + 30, y: target.y + 20 }, target]);
      const code = await Promise.race([ended, sleep(10000).then(() => 'hung')]);
      assert.equal(code, 0, `the window did not take the drop: ${said}`);
    } finally {
      source.kill();
    }
  };

  // The rows of one converter table as the editor reads them.
  const tableRows = (key) =>
    wd.exec((k) => [...document.querySelectorAll(`[data-table="${k}"] tbody tr`)].map((r) =>
      [...r.cells].map((c) => c.textContent.replace(/\s+/g, ' ').trim())), key);

  before(async () => {
    await mkdir(ARTIFACTS, { recursive: true });
    // Pictures of an earlier run would be mistaken for this one's.
    for (const f of await readdir(ARTIFACTS)) if (f.startsWith('gtk-road-')) await rm(path.join(ARTIFACTS, f));
    root = await mkdtemp(path.join(os.tmpdir(), 'kzv-gtk-road-'));
    for (const d of ['home', 'config', 'data', 'cache']) await mkdir(path.join(root, d));
    screen = await startDisplay();
    env = {
      ...process.env,
      DISPLAY: screen.display,
      HOME: path.join(root, 'home'),
      XDG_CONFIG_HOME: path.join(root, 'config'),
      XDG_DATA_HOME: path.join(root, 'data'),
      XDG_CACHE_HOME: path.join(root, 'cache'),
      GDK_BACKEND: 'x11',
    };
    delete env.WAYLAND_DISPLAY;
    x = hands(screen.display, { shotProgram: SHOT });
    content = await startContentServer({ port: CONTENT_SERVER_PORT });
    release = await startReleaseServer({ port: RELEASE_SERVER_PORT });
    // Left over from an earlier run of the same session.
    await promisify(execFile)('secret-tool', ['clear', 'application', IDENTIFIER, 'name', 'api-key'], { env }).catch(() => {});
  });
  after(async () => {
    await endSession();
    await content?.stop();
    await release?.stop();
    await screen?.stop();
    if (root) await rm(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    for (const [name, ms] of timings) console.log(`# ${(ms / 1000).toFixed(1).padStart(6)} s  ${name}`);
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
    const zone = await wd.find(containing('Ziehe eine TSV-Datei hierher'));
    const list = path.join(root, 'home', 'Die Schatzinsel.tsv');
    await copyFile(SAMPLE_TSV, list);
    await dragFile(list, await pointOf(zone));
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
    const zone = await wd.find(containing('Ziehe eine KZV-Datei hierher'));
    await content.clearRequests();
    await dragFile(saved, await pointOf(zone));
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
