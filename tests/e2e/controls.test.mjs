// The harness's control endpoints from the page's side: injected drags reach the page as the
// system's would (the drop already accessible), dialogs answer from the queue, window
// operations and opened URLs are recorded.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openKelvaro } from './lib/browser.mjs';

const DRAG_EVENTS = ['kzv://drag-enter', 'kzv://drag-over', 'kzv://drag-drop', 'kzv://drag-leave'];

describe('control endpoints seen from the page', () => {
  let app;
  let dropDir;
  before(async () => {
    app = await openKelvaro({ pathname: '/e2e-controls' });
    dropDir = path.join(app.harness.home.root, 'drops');
    await mkdir(path.join(dropDir, 'folder', 'deep'), { recursive: true });
    await writeFile(path.join(dropDir, 'liste.tsv'), 'Rolle\tSprecher\n');
    await writeFile(path.join(dropDir, 'daneben.tsv'), 'nicht freigegeben\n');
    await writeFile(path.join(dropDir, 'folder', 'deep', 'inner.kzv'), 'inner');
    // The page listens to the four drag events of its web view; on a drop it reads each
    // dropped file at once, as the drop zones do.
    await app.page.evaluate(async (events) => {
      window.seen = [];
      window.reads = [];
      const handler = window.kzvHost.transformCallback((message) => {
        window.seen.push({ event: message.event, payload: message.payload });
        if (message.event !== 'kzv://drag-drop') return;
        for (const p of message.payload.paths) {
          window.reads.push(
            window.kzvHost
              .invoke('plugin:fs|read_text_file', { path: p })
              .then((bytes) => new TextDecoder().decode(bytes), (e) => `error: ${e}`),
          );
        }
      });
      for (const event of events) {
        await window.kzvHost.invoke('plugin:event|listen', {
          event,
          target: { kind: 'Webview', label: 'main' },
          handler,
        });
      }
    }, DRAG_EVENTS);
  });
  after(async () => {
    const ended = await app?.close();
    assert.equal(ended?.code, 0);
  });

  const takeSeen = () =>
    app.page.evaluate(async () => {
      const reads = await Promise.all(window.reads);
      const seen = window.seen;
      window.seen = [];
      window.reads = [];
      return { seen, reads };
    });

  test('a drag that drops: enter, over, drop with the paths, each file readable at once', async () => {
    const file = path.join(dropDir, 'liste.tsv');
    const folder = path.join(dropDir, 'folder');
    await app.harness.dragEnter([file, folder], { x: 10, y: 20 });
    await app.harness.dragOver({ x: 11.5, y: 21 });
    await app.harness.dragDrop([file], { x: 12, y: 22 });
    await app.page.waitForFunction(() => window.reads.length === 1);
    const { seen, reads } = await takeSeen();
    assert.deepEqual(seen, [
      { event: 'kzv://drag-enter', payload: { paths: [file, folder], position: { x: 10, y: 20 } } },
      { event: 'kzv://drag-over', payload: { position: { x: 11.5, y: 21 } } },
      { event: 'kzv://drag-drop', payload: { paths: [file], position: { x: 12, y: 22 } } },
    ]);
    assert.deepEqual(reads, ['Rolle\tSprecher\n']);

    const sibling = path.join(dropDir, 'daneben.tsv');
    const refused = await app.page.evaluate(
      (p) => window.kzvHost.invoke('plugin:fs|read_text_file', { path: p }).catch((e) => e),
      sibling,
    );
    assert.equal(refused, `forbidden path: ${sibling}`, 'a file beside the dropped one stays out');
  });

  test('a dropped folder opens everything below it; a drag that leaves hands nothing over', async () => {
    const inner = path.join(dropDir, 'folder', 'deep', 'inner.kzv');
    const before = await app.page.evaluate(
      (p) => window.kzvHost.invoke('plugin:fs|read_text_file', { path: p }).catch((e) => e),
      inner,
    );
    assert.equal(before, `forbidden path: ${inner}`, 'entering with the folder gave no access');

    await app.harness.dragEnter([path.join(dropDir, 'daneben.tsv')], { x: 1, y: 1 });
    await app.harness.dragLeave();
    await app.page.waitForFunction(() => window.seen.length === 2);
    assert.deepEqual((await takeSeen()).seen, [
      {
        event: 'kzv://drag-enter',
        payload: { paths: [path.join(dropDir, 'daneben.tsv')], position: { x: 1, y: 1 } },
      },
      { event: 'kzv://drag-leave', payload: null },
    ]);

    await app.harness.dragDrop([path.join(dropDir, 'folder')], { x: 2, y: 2 });
    await app.page.waitForFunction(() => window.seen.length === 1);
    await takeSeen();
    const after = await app.page.evaluate(
      (p) => window.kzvHost.invoke('plugin:fs|read_text_file', { path: p }).then((b) => new TextDecoder().decode(b)),
      inner,
    );
    assert.equal(after, 'inner');
  });

  test('dialogs answer from the queue in order and are listed with their arguments', async () => {
    await app.harness.answerDialogs(['Weiter', 'Cancel', '/tmp/kzv-e2e-out.kzv', null]);
    const answers = await app.page.evaluate(async () => {
      const invoke = window.kzvHost.invoke;
      return [
        await invoke('plugin:dialog|message', { message: 'x', okButtonLabel: 'Weiter' }),
        await window.confirm('Sicher?'),
        await invoke('plugin:dialog|save', {
          options: { filters: [{ name: 'KZV Datei', extensions: ['kzv'] }], defaultPath: 'liste.kzv' },
        }),
        await invoke('plugin:dialog|save', { options: {} }),
        await invoke('plugin:dialog|message', { message: 'queue is empty now' }),
      ];
    });
    assert.deepEqual(answers, ['Weiter', false, '/tmp/kzv-e2e-out.kzv', null, 'Cancel']);
    const dialogs = await app.harness.dialogs();
    assert.deepEqual(
      dialogs.map((d) => [d.type, d.title, d.message]),
      [
        ['message', 'VeltraneDB Kelvaro', 'x'],
        ['message', 'VeltraneDB Kelvaro', 'Sicher?'],
        ['save', null, undefined],
        ['save', null, undefined],
        ['message', 'VeltraneDB Kelvaro', 'queue is empty now'],
      ],
    );
    assert.deepEqual(dialogs[2].filters, [{ name: 'KZV Datei', extensions: ['kzv'] }]);
    assert.equal(dialogs[2].defaultPath, 'liste.kzv');
  });

  test('window operations and opened URLs are recorded, not carried out', async () => {
    await app.page.evaluate(async () => {
      const invoke = window.kzvHost.invoke;
      await invoke('plugin:window|minimize', { label: 'main' });
      await invoke('plugin:window|toggle_maximize', { label: 'main' });
      await invoke('plugin:window|start_dragging');
      await invoke('plugin:opener|open_url', { url: 'https://example.org/person/7' });
    });
    assert.deepEqual(await app.harness.windowState(), {
      minimized: false,
      maximized: true,
      closed: false,
      startDragging: 1,
    });
    assert.deepEqual(await app.harness.openedUrls(), ['https://example.org/person/7']);
  });
});
