// Files dropped on the window, as the page then reaches them through the file-access service:
// readable in answer to the drop event, a dropped folder with everything below it (writes
// included), and nothing else: not a neighbour, not a look-alike name, not a link out of the
// dropped folder, and nothing after a restart.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from './lib/browser.mjs';
import { startHarness } from './lib/harness.mjs';
import { openPage, until } from './lib/wait.mjs';

// The page's file-access calls: [command, path] pairs, each answered as { ok, bytes } (a raw
// answer, one character per byte so that a difference reads as text), { ok, value } or
// { ok: false, error }. Runs in the page.
async function pageCalls(calls) {
  const out = [];
  for (const [cmd, path] of calls) {
    try {
      const value = await window.kzvHost.invoke(cmd, { path });
      out.push(value instanceof ArrayBuffer ? { ok: true, bytes: String.fromCharCode(...new Uint8Array(value)) } : { ok: true, value });
    } catch (e) {
      out.push({ ok: false, error: String(e) });
    }
  }
  return out;
}

// From the page, on the drop event: the dropped paths and the outcome of `calls`, made at once in
// the event's handler.
async function onDrop(page, calls) {
  await page.evaluate(
    async ({ calls, source }) => {
      const run = (0, eval)(`(${source})`);
      window.kzvE2eDrop = null;
      const handler = window.kzvHost.transformCallback((message) => {
        run(calls).then((results) => {
          window.kzvE2eDrop = { paths: message.payload.paths, results };
        });
      });
      await window.kzvHost.invoke('plugin:event|listen', {
        event: 'kzv://drag-drop',
        target: { kind: 'Webview', label: 'main' },
        handler,
      });
    },
    { calls, source: pageCalls.toString() },
  );
}

const dropResult = (page) => until(() => page.evaluate(() => window.kzvE2eDrop), Boolean, 'the drop handler');

const callsNow = (page, calls) =>
  page.evaluate(
    ({ calls, source }) => (0, eval)(`(${source})`)(calls),
    { calls, source: pageCalls.toString() },
  );

const bytes = (content) => Buffer.from(content).toString('latin1');
const forbidden = (p) => ({ ok: false, error: `forbidden path: ${p}` });

let browser;
let page;
let root;

before(async () => {
  browser = await launchBrowser();
  page = browser.page;
  root = await mkdtemp(path.join(tmpdir(), 'kzv-e2e-drop-'));
});

after(async () => {
  await browser?.close();
  if (root) await rm(root, { recursive: true, force: true });
});

// A folder of its own for each test, so what one test dropped opens nothing of another's.
async function fixture(name, files) {
  const dir = path.join(root, name);
  for (const [rel, content] of Object.entries(files)) {
    const file = path.join(dir, rel);
    await mkdir(path.dirname(file), { recursive: true });
    await writeFile(file, content);
  }
  return dir;
}

describe('dropped files and the file-access service', () => {
  let harness;
  before(async () => {
    harness = await startHarness();
  });
  after(async () => {
    await harness?.stop();
  });

  test('a dropped file is readable in answer to the drop, its neighbour stays forbidden', async () => {
    // Bytes that are no UTF-8 come back as they are.
    const content = Buffer.concat([Buffer.from('Rolle\tSprecher\n'), Buffer.from([0xff, 0x00, 0xfe])]);
    const dir = await fixture('single', { 'rollen.tsv': content, 'nachbar.tsv': 'geheim' });
    const file = path.join(dir, 'rollen.tsv');
    const neighbour = path.join(dir, 'nachbar.tsv');
    await openPage(page, harness);

    assert.deepEqual(await callsNow(page, [['plugin:fs|read_file', file]]), [forbidden(file)], 'before the drop');

    await onDrop(page, [
      ['plugin:fs|read_file', file],
      ['plugin:fs|read_text_file', file],
      ['plugin:fs|exists', file],
      ['plugin:fs|read_file', neighbour],
      ['plugin:fs|exists', neighbour],
      ['plugin:fs|exists', dir],
    ]);
    await harness.dragEnter([file], { x: 10, y: 10 });
    await harness.dragDrop([file], { x: 10, y: 10 });
    const { paths, results } = await dropResult(page);
    assert.deepEqual(paths, [file]);
    assert.deepEqual(results, [
      { ok: true, bytes: bytes(content) },
      { ok: true, bytes: bytes(content) },
      { ok: true, value: true },
      forbidden(neighbour),
      forbidden(neighbour),
      forbidden(dir),
    ]);
  });

  test('a dropped folder opens everything below it, at any depth, and nothing beside it', async () => {
    const dir = await fixture('tree', {
      'ordner/oben.txt': 'oben',
      'ordner/a/b/tief.kzv': 'zwei Ebenen tiefer',
      'ordner/a/.versteckt': 'Punktdatei',
      'ordner/.punkt/c.txt': 'in einem Punktordner',
      'daneben.txt': 'neben dem Ordner',
      'ordner-zwei/x.txt': 'gleicher Anfang',
    });
    const folder = path.join(dir, 'ordner');
    await openPage(page, harness);
    await onDrop(page, [
      ['plugin:fs|read_file', path.join(folder, 'a/b/tief.kzv')],
      ['plugin:fs|read_file', path.join(folder, 'oben.txt')],
      ['plugin:fs|read_file', path.join(folder, 'a/.versteckt')],
      ['plugin:fs|read_file', path.join(folder, '.punkt/c.txt')],
      ['plugin:fs|exists', folder],
      ['plugin:fs|exists', path.join(folder, 'a/b/fehlt.txt')],
      ['plugin:fs|read_file', path.join(dir, 'daneben.txt')],
      ['plugin:fs|read_file', path.join(dir, 'ordner-zwei/x.txt')],
      ['plugin:fs|exists', dir],
      // Spelled as a way into the folder, but leading out of it.
      ['plugin:fs|read_file', `${folder}/../daneben.txt`],
    ]);
    await harness.dragDrop([folder], { x: 1, y: 2 });
    const { paths, results } = await dropResult(page);
    assert.deepEqual(paths, [folder]);
    assert.deepEqual(results.slice(0, -1), [
      { ok: true, bytes: bytes('zwei Ebenen tiefer') },
      { ok: true, bytes: bytes('oben') },
      { ok: true, bytes: bytes('Punktdatei') },
      { ok: true, bytes: bytes('in einem Punktordner') },
      { ok: true, value: true },
      { ok: true, value: false },
      forbidden(path.join(dir, 'daneben.txt')),
      forbidden(path.join(dir, 'ordner-zwei/x.txt')),
      forbidden(dir),
    ]);
    const traversal = results.at(-1);
    assert.equal(traversal.ok, false);
    assert.match(traversal.error, /^invalid args `path` for command `read_file`: /);
    assert.ok(
      traversal.error.endsWith('cannot traverse directory, rewrite the path without the use of `../`'),
      traversal.error,
    );
  });

  test('a write into a dropped folder lands in the file it names, "%" in the name included', async () => {
    const dir = await fixture('write', { 'ziel/vorhanden.txt': 'alt' });
    const folder = path.join(dir, 'ziel');
    await openPage(page, harness);
    await onDrop(page, []);
    await harness.dragDrop([folder], { x: 0, y: 0 });
    await dropResult(page);
    // The page sends the path percent-encoded; it is decoded once, so a name that itself holds
    // "%41" is not taken for "A".
    const names = ['neu.kzv', 'rabatt%41.kzv', '100%.kzv', 'vorhanden.txt'];
    for (const name of names) {
      const target = path.join(folder, name);
      const r = await page.evaluate(async (target) => {
        try {
          await window.kzvHost.invoke('plugin:fs|write_file', new TextEncoder().encode(`in ${target}`), {
            headers: { path: encodeURIComponent(target), options: 'undefined' },
          });
          return { ok: true };
        } catch (e) {
          return { ok: false, error: String(e) };
        }
      }, target);
      assert.deepEqual(r, { ok: true }, name);
    }
    assert.deepEqual((await readdir(folder)).sort(), [...names].sort(), 'no file of another name');
    for (const name of names) {
      const target = path.join(folder, name);
      assert.equal(await readFile(target, 'utf8'), `in ${target}`, name);
    }
  });

  test('entering, moving over and leaving open nothing', async () => {
    const dir = await fixture('no-drop', { 'nur-gezogen.tsv': 'x' });
    const file = path.join(dir, 'nur-gezogen.tsv');
    await openPage(page, harness);
    await harness.dragEnter([file, dir], { x: 3, y: 4 });
    await harness.dragOver({ x: 5, y: 6 });
    await harness.dragLeave();
    assert.deepEqual(
      await callsNow(page, [
        ['plugin:fs|read_file', file],
        ['plugin:fs|exists', dir],
      ]),
      [forbidden(file), forbidden(dir)],
    );
  });

  test('a dropped name matches only itself: wildcard characters are literal, case counts', async () => {
    const dir = await fixture('names', {
      '[ab].tsv': 'eckig',
      'a.tsv': 'a',
      'b.tsv': 'b',
      'stern*.tsv': 'stern',
      'sternchen.tsv': 'chen',
      'frage?.tsv': 'frage',
      'frageX.tsv': 'X',
      // Two files on this system's file names, which tell case apart.
      'Gross.tsv': 'Gross',
      'gross.tsv': 'klein',
    });
    const dropped = ['[ab].tsv', 'stern*.tsv', 'frage?.tsv', 'Gross.tsv'].map((n) => path.join(dir, n));
    await openPage(page, harness);
    await onDrop(page, [
      ...dropped.map((p) => ['plugin:fs|read_file', p]),
      ...['a.tsv', 'b.tsv', 'sternchen.tsv', 'frageX.tsv', 'gross.tsv'].map((n) => ['plugin:fs|read_file', path.join(dir, n)]),
    ]);
    await harness.dragDrop(dropped, { x: 0, y: 0 });
    const { results } = await dropResult(page);
    assert.deepEqual(results, [
      { ok: true, bytes: bytes('eckig') },
      { ok: true, bytes: bytes('stern') },
      { ok: true, bytes: bytes('frage') },
      { ok: true, bytes: bytes('Gross') },
      forbidden(path.join(dir, 'a.tsv')),
      forbidden(path.join(dir, 'b.tsv')),
      forbidden(path.join(dir, 'sternchen.tsv')),
      forbidden(path.join(dir, 'frageX.tsv')),
      forbidden(path.join(dir, 'gross.tsv')),
    ]);
  });

  test('a symbolic link counts by its target', async () => {
    const dir = await fixture('links', {
      'ordner/eigen.txt': 'eigen',
      'draussen/geheim.txt': 'geheim',
      'abgelegt/liste.tsv': 'liste',
    });
    const folder = path.join(dir, 'ordner');
    // Inside the dropped folder, pointing out of it; and outside, pointing at a dropped file.
    const outward = path.join(folder, 'nach-draussen.txt');
    await symlink(path.join(dir, 'draussen/geheim.txt'), outward);
    const inward = path.join(dir, 'verweis.tsv');
    const listed = path.join(dir, 'abgelegt/liste.tsv');
    await symlink(listed, inward);
    await openPage(page, harness);
    await onDrop(page, [
      ['plugin:fs|read_file', path.join(folder, 'eigen.txt')],
      ['plugin:fs|read_file', outward],
      ['plugin:fs|read_file', inward],
    ]);
    await harness.dragDrop([folder, listed], { x: 0, y: 0 });
    const { results } = await dropResult(page);
    assert.deepEqual(results, [{ ok: true, bytes: bytes('eigen') }, forbidden(outward), { ok: true, bytes: bytes('liste') }]);
  });
});

describe('dropped paths last only for the run', () => {
  test('after a restart nothing dropped before is accessible', async () => {
    const dir = await fixture('restart', { 'einmal.kzv': 'einmal' });
    const file = path.join(dir, 'einmal.kzv');
    const first = await startHarness();
    try {
      await openPage(page, first);
      await onDrop(page, [['plugin:fs|read_file', file]]);
      await first.dragDrop([file], { x: 0, y: 0 });
      assert.deepEqual((await dropResult(page)).results, [{ ok: true, bytes: bytes('einmal') }]);
    } finally {
      assert.equal((await first.stop()).code, 0, first.stderr());
    }
    const second = await startHarness();
    try {
      await openPage(page, second);
      assert.deepEqual(await callsNow(page, [['plugin:fs|read_file', file]]), [forbidden(file)]);
    } finally {
      await second.stop();
    }
  });
});
