// The host's services as a page in headless Chromium reaches them through the harness: events
// and the four drag events, the event-name rule, the drag-region, dialog and link scripts, the
// save dialog's path, the path, app and window commands, and a close that ends the program.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from './lib/browser.mjs';
import { startHarness } from './lib/harness.mjs';
import { openPage, until } from './lib/wait.mjs';

const DRAG = {
  enter: 'kzv://drag-enter',
  over: 'kzv://drag-over',
  drop: 'kzv://drag-drop',
  leave: 'kzv://drag-leave',
};
const MAIN = { kind: 'Webview', label: 'main' };

// Listens from the page to each of `events` with `target`; every message lands in
// window.kzvE2eMessages. Answers the listener ids by event name.
function listenAll(page, events, target = MAIN) {
  return page.evaluate(
    async ({ events, target }) => {
      window.kzvE2eMessages ??= [];
      const ids = {};
      for (const event of events) {
        const handler = window.kzvHost.transformCallback((message) => {
          window.kzvE2eMessages.push({ label: target.label ?? null, ...message });
        });
        ids[event] = await window.kzvHost.invoke('plugin:event|listen', { event, target, handler });
      }
      return ids;
    },
    { events, target },
  );
}

const messages = (page) => page.evaluate(() => window.kzvE2eMessages ?? []);

// The outcome of a bridge call from the page: { ok, value } or { ok: false, error }.
function call(page, cmd, args) {
  return page.evaluate(
    async ({ cmd, args }) => {
      try {
        return { ok: true, value: await window.kzvHost.invoke(cmd, args) };
      } catch (e) {
        return { ok: false, error: String(e) };
      }
    },
    { cmd, args },
  );
}

// The bridge commands that the page sends, by name, in the order it sends them.
function recordCommands(page, harness) {
  const sent = [];
  const onRequest = (r) => {
    const url = new URL(r.url());
    if (url.origin !== harness.bridgeOrigin || r.method() !== 'POST') return;
    if (url.pathname === '/native' || url.pathname.startsWith('/control/')) return;
    sent.push(decodeURIComponent(url.pathname.slice(1)));
  };
  page.on('request', onRequest);
  return { sent, stop: () => page.off('request', onRequest) };
}

let browser;
let page;

before(async () => {
  browser = await launchBrowser();
  page = browser.page;
});

after(async () => {
  await browser?.close();
});

describe('events and the drag events', () => {
  let harness;
  let dir;
  before(async () => {
    harness = await startHarness();
    dir = await mkdtemp(path.join(tmpdir(), 'kzv-e2e-drag-'));
  });
  after(async () => {
    await harness?.stop();
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  test('a drag of two files: enter and drop with both paths, over with positions, leave empty', async () => {
    await openPage(page, harness);
    const a = path.join(dir, 'erste.tsv');
    const b = path.join(dir, 'zweite.kzv');
    await writeFile(a, 'a');
    await writeFile(b, 'b');

    const ids = await listenAll(page, Object.values(DRAG));
    const idList = Object.values(ids);
    assert.ok(idList.every(Number.isInteger), `listener ids are numbers: ${JSON.stringify(ids)}`);
    assert.equal(new Set(idList).size, idList.length, 'every listener has its own id');
    // Listeners that the emission to web view "main" reaches, or must not reach.
    const any = await listenAll(page, [DRAG.drop], { kind: 'Any' });
    await listenAll(page, [DRAG.enter, DRAG.drop], { kind: 'Webview', label: 'other' });

    await harness.dragEnter([a, b], { x: 12, y: 34 });
    await harness.dragOver({ x: 13, y: 35 });
    await harness.dragOver({ x: 20.5, y: 41 });
    await harness.dragDrop([a, b], { x: 20.5, y: 41 });
    // A second drag that leaves instead of dropping.
    await harness.dragEnter([a], { x: 5, y: 6 });
    await harness.dragLeave();

    const got = await until(() => messages(page), (m) => m.some((x) => x.event === DRAG.leave), 'drag messages');
    const main = got.filter((m) => m.label === 'main');
    assert.deepEqual(main, [
      { label: 'main', event: DRAG.enter, payload: { paths: [a, b], position: { x: 12, y: 34 } }, id: ids[DRAG.enter] },
      { label: 'main', event: DRAG.over, payload: { position: { x: 13, y: 35 } }, id: ids[DRAG.over] },
      { label: 'main', event: DRAG.over, payload: { position: { x: 20.5, y: 41 } }, id: ids[DRAG.over] },
      { label: 'main', event: DRAG.drop, payload: { paths: [a, b], position: { x: 20.5, y: 41 } }, id: ids[DRAG.drop] },
      { label: 'main', event: DRAG.enter, payload: { paths: [a], position: { x: 5, y: 6 } }, id: ids[DRAG.enter] },
      { label: 'main', event: DRAG.leave, payload: null, id: ids[DRAG.leave] },
    ]);
    const anyTarget = got.filter((m) => m.label === null);
    assert.deepEqual(
      anyTarget.map((m) => [m.event, m.id]),
      [[DRAG.drop, any[DRAG.drop]]],
      'a listener of kind Any hears the drop',
    );
    // Each delivery names all of a web view's listeners at once, so a wrongly reached "other"
    // listener would have been called by now.
    assert.deepEqual(
      got.filter((m) => m.label === 'other'),
      [],
      'a listener for another web view hears nothing',
    );
  });

  test('an unlistened listener hears nothing more and its callback is not asked for', async () => {
    await openPage(page, harness);
    const ids = await listenAll(page, [DRAG.over, DRAG.leave]);
    await harness.dragOver({ x: 1, y: 1 });
    await until(() => messages(page), (m) => m.length === 1, 'first drag-over');

    await page.evaluate(async (id) => {
      // As the page API unlistens: release the page function, then tell the host.
      window.kzvHost.eventRegistry.unregisterListener('kzv://drag-over', id);
      await window.kzvHost.invoke('plugin:event|unlisten', { event: 'kzv://drag-over', eventId: id });
    }, ids[DRAG.over]);
    const warningsBefore = browser.consoleLines.length;
    await harness.dragOver({ x: 2, y: 2 });
    await harness.dragLeave();

    const got = await until(() => messages(page), (m) => m.some((x) => x.event === DRAG.leave), 'drag-leave');
    assert.deepEqual(
      got.map((m) => [m.event, m.payload]),
      [
        [DRAG.over, { position: { x: 1, y: 1 } }],
        [DRAG.leave, null],
      ],
    );
    // A host that still named the released listener makes the page warn of a lost callback.
    const lines = browser.consoleLines.slice(warningsBefore);
    assert.deepEqual(lines.filter((l) => /no callback/.test(l)), []);
  });

  test('events the page emits reach the listeners that the target names', async () => {
    await openPage(page, harness);
    const event = 'kzv-e2e:ping';
    const any = await listenAll(page, [event], { kind: 'Any' });
    const main = await listenAll(page, [event]);
    const sends = [
      ['plugin:event|emit', { event, payload: { n: 1, text: 'Grüße' } }],
      ['plugin:event|emit_to', { target: { kind: 'Webview', label: 'other' }, event, payload: { n: 2 } }],
      ['plugin:event|emit_to', { target: { kind: 'Webview', label: 'main' }, event, payload: { n: 3 } }],
      ['plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'main' }, event, payload: { n: 4 } }],
    ];
    for (const [cmd, args] of sends) assert.deepEqual(await call(page, cmd, args), { ok: true, value: null }, cmd);
    // Deliveries reach the page in the order they were sent; the last one closes the list.
    const got = await until(() => messages(page), (m) => m.filter((x) => x.payload?.n === 4).length === 2, 'emitted events');
    const seen = got.map((m) => [m.payload.n, m.id]).sort((x, y) => x[0] - y[0] || x[1] - y[1]);
    const both = [any[event], main[event]].sort((x, y) => x - y);
    assert.deepEqual(seen, [1, 3, 4].flatMap((n) => both.map((id) => [n, id])));
    assert.deepEqual(got.find((m) => m.payload.n === 1).payload, { n: 1, text: 'Grüße' });
  });

  test('event names: letters, digits and - / : _ pass, anything else is refused', async () => {
    await openPage(page, harness);
    const reason = "only alphanumeric, '-', '/', ':', '_' permitted for event names: ";
    const cases = [
      { event: 'a/b:c-d_e', ok: true },
      { event: 'straße:größe', ok: true },
      { event: 'ereignis/事件', ok: true },
      { event: 'file drop', error: `invalid args \`event\` for command \`listen\`: ${reason}file drop` },
      { event: 'datei.tsv', error: `invalid args \`event\` for command \`listen\`: ${reason}datei.tsv` },
      { event: 'x*', error: `invalid args \`event\` for command \`listen\`: ${reason}x*` },
    ];
    for (const c of cases) {
      const r = await page.evaluate(async (event) => {
        const handler = window.kzvHost.transformCallback(() => {});
        try {
          return { ok: true, value: await window.kzvHost.invoke('plugin:event|listen', { event, target: { kind: 'Webview', label: 'main' }, handler }) };
        } catch (e) {
          return { ok: false, error: String(e) };
        }
      }, c.event);
      if (c.ok) {
        assert.equal(r.ok, true, `${c.event}: ${r.error}`);
        assert.ok(Number.isInteger(r.value), `${c.event} answers a listener id`);
      } else {
        assert.deepEqual(r, { ok: false, error: c.error }, c.event);
      }
    }
  });
});

describe('the drag-region script', () => {
  let harness;
  before(async () => {
    harness = await startHarness();
  });
  after(async () => {
    await harness?.stop();
  });

  test('a press drags, a double click toggles maximise, unmarked children and other buttons do nothing', async () => {
    await openPage(page, harness);
    await page.evaluate(() => {
      const box = (id, top, marker) => {
        const el = document.createElement('div');
        el.id = id;
        if (marker !== undefined) el.setAttribute('data-kzv-drag-region', marker);
        el.style.cssText = `position:fixed;left:0;top:${top}px;width:400px;height:60px;z-index:2147483647;background:#fc6`;
        document.body.appendChild(el);
        return el;
      };
      const region = box('region', 100, '');
      const child = document.createElement('span');
      child.id = 'child';
      child.textContent = 'Kind';
      child.style.cssText = 'position:absolute;right:0;top:0;width:100px;height:60px;background:#6cf';
      region.appendChild(child);
      box('region-true', 200, 'true');
      box('region-off', 300, 'false');
      box('unmarked', 400);
    });
    const { sent, stop } = recordCommands(page, harness);
    const at = async (selector, dx = 20) => {
      const r = await page.locator(selector).boundingBox();
      return { x: r.x + dx, y: r.y + r.height / 2 };
    };

    const cases = [
      { name: 'press on the region', where: ['#region'], act: (p) => page.mouse.click(p.x, p.y), commands: ['plugin:window|start_dragging'], drags: 1, toggles: 0 },
      { name: 'press on a region marked "true"', where: ['#region-true'], act: (p) => page.mouse.click(p.x, p.y), commands: ['plugin:window|start_dragging'], drags: 1, toggles: 0 },
      {
        name: 'double click on the region',
        where: ['#region'],
        act: (p) => page.mouse.dblclick(p.x, p.y),
        commands: ['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize'],
        drags: 1,
        toggles: 1,
      },
      {
        name: 'triple click on the region',
        where: ['#region'],
        act: (p) => page.mouse.click(p.x, p.y, { clickCount: 3 }),
        commands: ['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize'],
        drags: 1,
        toggles: 1,
      },
      { name: 'press on an unmarked child of the region', where: ['#child', 50], act: (p) => page.mouse.click(p.x, p.y), commands: [], drags: 0, toggles: 0 },
      { name: 'press on a region marked "false"', where: ['#region-off'], act: (p) => page.mouse.click(p.x, p.y), commands: [], drags: 0, toggles: 0 },
      { name: 'press on an unmarked element', where: ['#unmarked'], act: (p) => page.mouse.click(p.x, p.y), commands: [], drags: 0, toggles: 0 },
      { name: 'right-button press on the region', where: ['#region'], act: (p) => page.mouse.click(p.x, p.y, { button: 'right' }), commands: [], drags: 0, toggles: 0 },
      { name: 'middle-button press on the region', where: ['#region'], act: (p) => page.mouse.click(p.x, p.y, { button: 'middle' }), commands: [], drags: 0, toggles: 0 },
    ];
    try {
      for (const c of cases) await pressCase(c);
    } finally {
      stop();
    }
    async function pressCase(c) {
      const before = await harness.windowState();
      sent.length = 0;
      await c.act(await at(...c.where));
      // A call of the page's own, sent after the press was handled, marks the end of what the
      // press sent.
      await call(page, 'plugin:app|version', {});
      await until(() => sent.slice(), (s) => s.includes('plugin:app|version'), `${c.name}: marker call`);
      assert.deepEqual(sent.filter((s) => s !== 'plugin:app|version'), c.commands, c.name);
      const state = await until(
        () => harness.windowState(),
        (w) => w.startDragging === before.startDragging + c.drags && w.maximized === (before.maximized !== (c.toggles % 2 === 1)),
        `${c.name}: window state`,
      );
      assert.equal(state.minimized, false, c.name);
    }
  });
});

describe('dialogs', () => {
  let harness;
  before(async () => {
    harness = await startHarness();
  });
  after(async () => {
    await harness?.stop();
  });

  test('alert returns while its message box is still unanswered, and shows no browser dialog', async () => {
    await openPage(page, harness);
    const browserDialogs = [];
    const onDialog = (d) => {
      browserDialogs.push(d.message());
      d.dismiss().catch(() => {});
    };
    page.on('dialog', onDialog);
    // The message command is held back on its way to the host, so the box cannot have been
    // answered, nor even shown, while alert runs.
    let release;
    const held = new Promise((resolve) => {
      release = resolve;
    });
    let heldRoute;
    let reachedHost;
    const reached = new Promise((resolve) => {
      reachedHost = resolve;
    });
    await page.route(
      (url) => url.origin === harness.bridgeOrigin && url.pathname === '/' + encodeURIComponent('plugin:dialog|message'),
      async (route) => {
        heldRoute = route;
        reachedHost();
        await held;
        await route.continue();
      },
    );
    try {
      const r = await page.evaluate(() => {
        const value = window.alert('Datei gespeichert.');
        return { value: value === undefined ? 'undefined' : String(value), isPromise: value instanceof Promise };
      });
      assert.deepEqual(r, { value: 'undefined', isPromise: false });
      await reached;
      assert.ok(heldRoute, 'the page sent the message command');
      assert.deepEqual(await harness.dialogs(), [], 'no box shown while the command is held');
      release();
      const shown = await until(() => harness.dialogs(), (d) => d.length === 1, 'the alert box');
      assert.equal(shown[0].type, 'message');
      assert.equal(shown[0].message, 'Datei gespeichert.');
      assert.equal(shown[0].title, 'VeltraneDB Kelvaro');
      assert.equal(shown[0].kind, 'info');
      assert.deepEqual(shown[0].buttons.map((b) => b.id), [1], 'one OK button');
      // A value that is not text arrives as its text.
      await page.evaluate(() => window.alert(42));
      const second = await until(() => harness.dialogs(), (d) => d.length === 2, 'the second alert box');
      assert.equal(second[1].message, '42');
      assert.deepEqual(browserDialogs, []);
    } finally {
      release();
      page.off('dialog', onDialog);
      await page.unrouteAll({ behavior: 'ignoreErrors' });
    }
  });

  test('confirm gives a promise that settles to the queued answer', async () => {
    await openPage(page, harness);
    const shownBefore = (await harness.dialogs()).length;
    const cases = [
      { question: 'Wirklich löschen?', queued: ['Ok'], expect: true },
      { question: 'Noch einmal?', queued: ['Cancel'], expect: false },
      { question: 'Schließen?', queued: [null], expect: false },
      // Nothing queued: the harness answers as a closed box.
      { question: 'Ohne Antwort?', queued: [], expect: false },
    ];
    for (const [i, c] of cases.entries()) {
      await harness.answerDialogs(c.queued);
      const r = await page.evaluate(async (question) => {
        const answer = window.confirm(question);
        return { isPromise: answer instanceof Promise, value: await answer };
      }, c.question);
      assert.deepEqual(r, { isPromise: true, value: c.expect }, c.question);
      const shown = (await harness.dialogs())[shownBefore + i];
      assert.equal(shown.type, 'message', c.question);
      assert.equal(shown.message, c.question);
      assert.equal(shown.title, 'VeltraneDB Kelvaro');
      assert.deepEqual(shown.buttons.map((b) => b.id), [1, 2], `${c.question}: OK and Cancel`);
      assert.deepEqual(shown.answer, c.queued.length ? c.queued[0] : null, c.question);
    }
  });

  test('a path picked in the save dialog becomes writable, and only that path', async () => {
    await openPage(page, harness);
    const dir = await mkdtemp(path.join(tmpdir(), 'kzv-e2e-save-'));
    try {
      const picked = path.join(dir, 'rollen.kzv');
      const other = path.join(dir, 'andere.kzv');
      const write = (target) =>
        page.evaluate(async (target) => {
          try {
            await window.kzvHost.invoke('plugin:fs|write_file', new TextEncoder().encode('KZV-Inhalt'), {
              headers: { path: encodeURIComponent(target), options: 'undefined' },
            });
            return { ok: true };
          } catch (e) {
            return { ok: false, error: String(e) };
          }
        }, target);
      assert.deepEqual(await write(picked), { ok: false, error: `forbidden path: ${picked}` }, 'before the dialog');

      const options = {
        filters: [{ name: 'KZV Datei', extensions: ['kzv'] }],
        canCreateDirectories: true,
        defaultPath: 'rollen.kzv',
      };
      const shownBefore = (await harness.dialogs()).length;
      // A cancelled dialog answers null and opens nothing.
      await harness.answerDialogs([null, picked]);
      assert.deepEqual(await call(page, 'plugin:dialog|save', { options }), { ok: true, value: null });
      assert.deepEqual(await call(page, 'plugin:dialog|save', { options }), { ok: true, value: picked });
      const shown = (await harness.dialogs()).slice(shownBefore);
      assert.equal(shown.length, 2);
      for (const d of shown) {
        assert.equal(d.type, 'save');
        assert.deepEqual(d.filters, options.filters);
        assert.equal(d.defaultPath, 'rollen.kzv');
        assert.equal(d.canCreateDirectories, true);
      }

      assert.deepEqual(await write(picked), { ok: true });
      assert.equal(await readFile(picked, 'utf8'), 'KZV-Inhalt');
      assert.deepEqual(await write(other), { ok: false, error: `forbidden path: ${other}` });
      await assert.rejects(readFile(other), { code: 'ENOENT' });
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });
});

describe('the link script', () => {
  let harness;
  before(async () => {
    harness = await startHarness();
  });
  after(async () => {
    await harness?.stop();
  });

  test('links for a new window with a system protocol go to open_url, the rest stay with the page', async () => {
    await openPage(page, harness);
    // Names under .invalid never resolve; besides, the listener below stops every navigation.
    const links = [
      { id: 'blank-https', href: 'https://kelvaro.invalid/hilfe?x=1', target: '_blank', modifiers: [], opens: true },
      { id: 'blank-https-alt', href: 'https://kelvaro.invalid/alt', target: '_blank', modifiers: ['Alt'], opens: false },
      { id: 'blank-https-meta', href: 'https://kelvaro.invalid/meta', target: '_blank', modifiers: ['Meta'], opens: false },
      { id: 'blank-ftp', href: 'ftp://kelvaro.invalid/datei.tsv', target: '_blank', modifiers: [], opens: false },
      { id: 'blank-mailto', href: 'mailto:redaktion@kelvaro.invalid', target: '_blank', modifiers: [], opens: true },
      { id: 'self-https', href: 'https://kelvaro.invalid/selbst', target: '', modifiers: [], opens: false },
      { id: 'ctrl-http', href: 'http://kelvaro.invalid/strg', target: '', modifiers: ['Control'], opens: true },
      { id: 'shift-tel', href: 'tel:+4930123456', target: '', modifiers: ['Shift'], opens: true },
      // Pressed on an element inside the link, as on a link's icon.
      { id: 'blank-inner', href: 'https://kelvaro.invalid/innen', target: '_blank', modifiers: [], opens: true, inner: true },
      { id: 'blank-handled', href: 'https://kelvaro.invalid/behandelt', target: '_blank', modifiers: [], opens: false, handled: true },
    ];
    await page.evaluate((links) => {
      const list = document.createElement('div');
      list.style.cssText = 'position:fixed;left:0;top:60px;z-index:2147483647;background:#fff;display:flex;flex-direction:column';
      for (const l of links) {
        const a = document.createElement('a');
        a.id = l.id;
        a.href = l.href;
        if (l.target) a.target = l.target;
        a.style.cssText = 'display:block;padding:4px';
        if (l.inner) {
          const span = document.createElement('span');
          span.id = `${l.id}-text`;
          span.textContent = l.id;
          a.appendChild(span);
        } else {
          a.textContent = l.id;
        }
        if (l.handled) a.addEventListener('click', (e) => e.preventDefault());
        list.appendChild(a);
      }
      document.body.appendChild(list);
      // Registered after the link script's own listener on the window, so it sees what that
      // listener did, and then keeps the browser from following any link.
      window.kzvE2eClicks = [];
      window.addEventListener('click', (e) => {
        const a = e.composedPath().find((n) => n instanceof Element && n.nodeName === 'A');
        window.kzvE2eClicks.push({ id: a?.id, prevented: e.defaultPrevented });
        e.preventDefault();
      });
    }, links);

    for (const l of links) await page.click(l.inner ? `#${l.id}-text` : `#${l.id}`, { modifiers: l.modifiers });

    const clicks = await page.evaluate(() => window.kzvE2eClicks);
    assert.deepEqual(
      clicks,
      links.map((l) => ({ id: l.id, prevented: l.opens || !!l.handled })),
      'the links that open in the system handler are taken from the page',
    );
    const want = links.filter((l) => l.opens).map((l) => new URL(l.href).toString());
    const opened = await until(() => harness.openedUrls(), (u) => u.length >= want.length, 'opened URLs');
    assert.deepEqual([...opened].sort(), [...want].sort());
  });
});

describe('path, app and window commands', () => {
  let harness;
  before(async () => {
    harness = await startHarness();
  });
  after(async () => {
    await harness?.stop();
  });

  test('application folders lie under the XDG folders; path arithmetic; the version', async () => {
    await openPage(page, harness);
    const id = await call(page, 'plugin:app|identifier', {});
    assert.equal(id.ok, true, id.error);
    assert.ok(id.value.length > 0);
    const { XDG_CONFIG_HOME, XDG_DATA_HOME } = harness.home.env;
    const cases = [
      ['plugin:path|resolve_directory', { directory: 13 }, { ok: true, value: path.join(XDG_CONFIG_HOME, id.value) }],
      ['plugin:path|resolve_directory', { directory: 14 }, { ok: true, value: path.join(XDG_DATA_HOME, id.value) }],
      ['plugin:path|resolve_directory', { directory: 13, path: 'config.yaml' }, { ok: true, value: path.join(XDG_CONFIG_HOME, id.value, 'config.yaml') }],
      ['plugin:path|resolve_directory', { directory: 14, path: 'kelvaro.db' }, { ok: true, value: path.join(XDG_DATA_HOME, id.value, 'kelvaro.db') }],
      ['plugin:path|join', { paths: ['/daten/a', 'b', '..', 'kelvaro.db'] }, { ok: true, value: '/daten/a/kelvaro.db' }],
      ['plugin:path|join', { paths: ['/daten/a', '/anders'] }, { ok: true, value: '/anders' }],
      ['plugin:path|join', { paths: [] }, { ok: true, value: '.' }],
      ['plugin:path|basename', { path: '/ein/liste.tsv' }, { ok: true, value: 'liste.tsv' }],
      ['plugin:path|basename', { path: '/ein/liste.tsv', ext: '.tsv' }, { ok: true, value: 'liste' }],
      ['plugin:path|basename', { path: '/' }, { ok: false, error: 'path does not have a basename' }],
      ['plugin:app|version', {}, { ok: true, value: '1.0.0' }],
    ];
    for (const [cmd, args, want] of cases) {
      assert.deepEqual(await call(page, cmd, args), want, `${cmd} ${JSON.stringify(args)}`);
    }
    for (const directory of [0, 24, '13']) {
      const r = await call(page, 'plugin:path|resolve_directory', { directory });
      assert.equal(r.ok, false, `directory ${JSON.stringify(directory)} is refused`);
      assert.match(r.error, /^invalid args `directory` for command `resolve_directory`: /);
    }
    // The page's separators are this system's.
    assert.deepEqual(await page.evaluate(() => ({ ...window.kzvHost.plugins.path })), { sep: '/', delimiter: ':' });
  });

  test('minimise and maximise through the bridge change the window', async () => {
    await openPage(page, harness);
    const steps = [
      ['plugin:window|minimize', { label: 'main' }, { minimized: true, maximized: false }],
      ['plugin:window|toggle_maximize', { label: 'main' }, { minimized: false, maximized: true }],
      ['plugin:window|toggle_maximize', { label: 'main' }, { minimized: false, maximized: false }],
      // An empty label names the calling window.
      ['plugin:window|minimize', { label: '' }, { minimized: true, maximized: false }],
      ['plugin:window|toggle_maximize', {}, { minimized: false, maximized: true }],
      ['plugin:window|internal_toggle_maximize', {}, { minimized: false, maximized: false }],
      ['plugin:window|internal_toggle_maximize', {}, { minimized: false, maximized: true }],
      ['plugin:window|toggle_maximize', { label: 'main' }, { minimized: false, maximized: false }],
    ];
    for (const [cmd, args, want] of steps) {
      const r = await call(page, cmd, args);
      assert.deepEqual(r, { ok: true, value: null }, `${cmd} ${JSON.stringify(args)}`);
      // The command answers once the window has changed.
      const state = await harness.windowState();
      assert.deepEqual(
        { minimized: state.minimized, maximized: state.maximized, closed: state.closed },
        { ...want, closed: false },
        `${cmd} ${JSON.stringify(args)}`,
      );
    }
    for (const cmd of ['minimize', 'toggle_maximize', 'close']) {
      const r = await call(page, `plugin:window|${cmd}`, { label: 'other' });
      assert.deepEqual(r, { ok: false, error: 'window not found' }, cmd);
    }
    const state = await harness.windowState();
    assert.deepEqual({ minimized: state.minimized, maximized: state.maximized, closed: state.closed }, {
      minimized: false,
      maximized: false,
      closed: false,
    });
  });
});

describe('closing the window', () => {
  test('close from the page ends the harness with exit code 0', async () => {
    const harness = await startHarness();
    try {
      await openPage(page, harness);
      await page.evaluate(() => {
        // The program ends before it could answer.
        window.kzvHost.invoke('plugin:window|close', {}).catch(() => {});
      });
      const ended = await Promise.race([
        harness.exited,
        new Promise((r) => setTimeout(() => r({ timedOut: true }), 10000)),
      ]);
      assert.deepEqual(ended, { code: 0, signal: null }, harness.stderr());
    } finally {
      await harness.stop();
    }
  });
});
