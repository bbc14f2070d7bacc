// The title bar in narrow windows and under large text, in headless Chromium: a root font size
// of 16, 20 and 24 px stands for the desktop text scales 1, 1.25 and 1.5. At every width down to
// 320 px the four window buttons stay whole inside the window, no two of the bar's controls
// overlap, and the menu entries that no longer fit stay reachable, folded into one entry that
// opens by pointer and by keyboard. Pictures in tests/artifacts/ (title-bar-*).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { focusRing, titleName } from '../lib/page-probes.mjs';
import { axeViolations } from './lib/axe.mjs';
import { screenshot } from './lib/browser.mjs';
import { openSignedIn, startStandIns } from './lib/signed-in.mjs';
import { until } from './lib/wait.mjs';

const WIDTHS = [1280, 800, 640, 520, 400, 320];
const ROOT_SIZES = [16, 20, 24];
const MENU = ['Allgemein', 'Einstellungen', 'Weiteres'];
const WINDOW_BUTTONS = ['Miau', 'Minimieren', 'Maximieren', 'Fenster schließen'];
const FOLD = '[data-kzv-menu-fold]';

let standIns;
before(async () => {
  standIns = await startStandIns();
});
after(async () => {
  await standIns?.stop();
});

// The bar as laid out: its controls (the top entries and the window buttons), the drag strip, the
// folding entry's shape and the open drop-down, all boxes in CSS px. A window button counts as
// whole when the point at its middle hits it.
function barLayout() {
  const bar = document.querySelector('header[data-zeq-over-modals]');
  const box = (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height };
  };
  const nameOf = (e) => e.getAttribute('aria-label') || e.textContent.trim().replace(/\s+/g, ' ');
  const controls = [...bar.querySelectorAll('nav > div > button, [data-kzv-window-button]')].map((e) => {
    const b = box(e);
    const hit = document.elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    return { name: nameOf(e), window: e.hasAttribute('data-kzv-window-button'), hit: !!hit && e.contains(hit), ...b };
  });
  const dropdown = bar.querySelector('[data-kzv-menu-dropdown]');
  return {
    view: { width: innerWidth, height: innerHeight },
    rem: parseFloat(getComputedStyle(document.documentElement).fontSize),
    bar: box(bar),
    controls,
    drag: box(bar.querySelector('[data-kzv-drag-region]')),
    fold: bar.querySelector('[data-kzv-menu-fold]')?.dataset.kzvMenuFold ?? null,
    dropdown: dropdown && {
      ...box(dropdown),
      groups: [...dropdown.querySelectorAll('[role="group"]')].map((g) => [
        document.getElementById(g.getAttribute('aria-labelledby'))?.textContent.trim(),
        [...g.querySelectorAll('button')].map(nameOf),
      ]),
      items: [...dropdown.querySelectorAll('button')].map((e) => ({ name: nameOf(e), ...box(e) })),
    },
  };
}

// The text scale as Chromium can show it: the root font size, which every rem follows.
async function setSize(page, width, rootPx) {
  await page.setViewportSize({ width, height: 600 });
  await page.evaluate((px) => (document.documentElement.style.fontSize = `${px}px`), rootPx);
  // The bar measures itself once it has been laid out anew and fits itself in the same frame;
  // two frames later the page shows what it fitted.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

const inside = (b, area, slack = 0.5) =>
  b.left >= area.left - slack && b.right <= area.right + slack && b.top >= area.top - slack && b.bottom <= area.bottom + slack;
const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;

// Every window button whole in the window and hit by the pointer at its middle; no two controls
// (nor the drag strip) overlapping; every control and an open drop-down inside the window.
function assertBarFits(layout, where) {
  const view = { left: 0, top: 0, right: layout.view.width, bottom: layout.view.height };
  const buttons = layout.controls.filter((c) => c.window);
  assert.deepEqual(buttons.map((b) => b.name), WINDOW_BUTTONS, where);
  for (const b of buttons) {
    assert.ok(inside(b, view) && b.hit, `${where}: ${b.name} whole inside the window: ${JSON.stringify(b)}`);
    // 2.5 rem wide and as high as the bar within its 1 px bottom border: nothing squeezed.
    assert.ok(Math.abs(b.width - 2.5 * layout.rem) < 0.5 && Math.abs(b.height - (layout.bar.height - 1)) < 0.5, `${where}: ${b.name} at its full size: ${JSON.stringify(b)}`);
  }
  for (const c of layout.controls) assert.ok(inside(c, view), `${where}: ${c.name} inside the window: ${JSON.stringify(c)}`);
  const boxes = [...layout.controls, ...(layout.drag.width > 0 ? [{ name: 'drag strip', ...layout.drag }] : [])];
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      assert.ok(!overlap(boxes[i], boxes[j]), `${where}: ${boxes[i].name} and ${boxes[j].name} overlap: ${JSON.stringify([boxes[i], boxes[j]])}`);
    }
  }
  assert.ok(layout.drag.width > 0, `${where}: the drag strip keeps some width: ${JSON.stringify(layout.drag)}`);
  if (layout.dropdown) {
    assert.ok(inside(layout.dropdown, view), `${where}: the drop-down inside the window: ${JSON.stringify(layout.dropdown)}`);
  }
}

describe('the title bar at every width and text size', () => {
  let app;
  before(async () => {
    app = await openSignedIn(standIns, { pathname: '/' });
    await app.page.locator('h1', { hasText: 'Kelvaro' }).waitFor({ timeout: 30000 });
    await app.page.evaluate(() => document.fonts.ready);
  });
  after(async () => {
    await app?.close();
  });

  test('the window\'s close button is named "Fenster schließen", apart from the dialogs\' "Schließen"', async () => {
    const { page } = app;
    // Names as Chromium computes them for its accessibility tree.
    const close = page.getByRole('button', { name: 'Fenster schließen', exact: true });
    assert.equal(await close.getAttribute('data-kzv-window-button'), 'close');
    assert.equal(await page.getByRole('button', { name: 'Schließen', exact: true }).count(), 0);
  });

  for (const rootPx of ROOT_SIZES) {
    for (const width of WIDTHS) {
      test(`${width} px wide at ${rootPx} px a rem: the window buttons whole, nothing overlapping, every entry reachable`, async () => {
        const { page } = app;
        const where = `${width} px, ${rootPx} px a rem`;
        await setSize(page, width, rootPx);
        const layout = await page.evaluate(barLayout);
        assertBarFits(layout, where);

        // The entries in the bar are the menu's first ones; the folding entry holds the rest, each
        // group under its entry's label, in the menu's order.
        const inBar = layout.controls.filter((c) => !c.window && c.name !== 'Menü').map((c) => c.name);
        assert.deepEqual(inBar, MENU.slice(0, inBar.length), where);
        if (inBar.length < MENU.length) {
          assert.ok(layout.fold, `${where}: the folding entry shows`);
          await page.locator(FOLD).click();
          const open = await page.evaluate(barLayout);
          assert.deepEqual(open.dropdown?.groups.map(([label]) => label), MENU.slice(inBar.length), where);
          assertBarFits(open, `${where}, folded drop-down open`);
          for (const item of open.dropdown.items) {
            assert.ok(inside(item, { left: 0, top: 0, right: open.view.width, bottom: open.view.height }), `${where}: ${item.name} inside the window`);
          }
          if (width === 320 || width === 400) await screenshot(page, `title-bar-${width}-${rootPx}-folded-open`, { clip: { x: 0, y: 0, width, height: 400 } });
          await page.locator(FOLD).click();
          assert.equal(await page.locator('[data-kzv-menu-dropdown]').count(), 0, `${where}: a second click closes`);
        } else {
          assert.equal(layout.fold, null, `${where}: nothing folded, no folding entry`);
        }

        // The product name covers no control, or stays hidden.
        const name = await page.evaluate(titleName);
        assert.ok(name === null || name.controls.every((c) => c.overlap < 1), `${where}: ${JSON.stringify(name)}`);
        if ([320, 520, 800].includes(width)) {
          for (const colorScheme of ['light', 'dark']) {
            await page.emulateMedia({ colorScheme });
            await screenshot(page, `title-bar-${width}-${rootPx}-${colorScheme}`, { clip: { x: 0, y: 0, width, height: 2.5 * rootPx + 20 } });
          }
          await page.emulateMedia({ colorScheme: 'light' });
        }
      });
    }
  }
});

describe('axe-core on the folded bar', () => {
  let app;
  before(async () => {
    app = await openSignedIn(standIns, { pathname: '/' });
    await app.page.locator('h1', { hasText: 'Kelvaro' }).waitFor({ timeout: 30000 });
    await app.page.evaluate(() => document.fonts.ready);
  });
  after(async () => {
    await app?.close();
  });

  for (const [width, rootPx] of [
    [520, 20],
    [320, 24],
  ]) {
    test(`${width} px at ${rootPx} px a rem, the folded drop-down open: nothing in the title bar, light and dark`, async () => {
      const { page } = app;
      await setSize(page, width, rootPx);
      await page.locator(FOLD).click();
      await page.locator('[data-kzv-menu-dropdown]').waitFor();
      for (const colorScheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme });
        const inBar = [];
        for (const v of await axeViolations(page)) {
          for (const n of v.nodes) {
            const there = await page.evaluate((t) => !!document.querySelector(t)?.closest('header[data-zeq-over-modals]'), n.target[0]);
            if (there) inBar.push({ rule: v.rule, target: n.target, summary: n.summary });
          }
        }
        assert.deepEqual(inBar, [], `${width} px, ${rootPx} px a rem, ${colorScheme}`);
      }
      await page.emulateMedia({ colorScheme: 'light' });
      await page.locator(FOLD).click();
    });
  }
});

describe('the folded entry by pointer', () => {
  let app;
  before(async () => {
    app = await openSignedIn(standIns, { pathname: '/' });
    await app.page.locator('h1', { hasText: 'Kelvaro' }).waitFor({ timeout: 30000 });
    await app.page.evaluate(() => document.fonts.ready);
    // Here "Allgemein" stays in the bar and the folding entry holds the other two.
    await setSize(app.page, 520, 20);
  });
  after(async () => {
    await app?.close();
  });

  const dropdownLabels = (page) => page.locator('[data-kzv-menu-dropdown] button').evaluateAll((bs) => bs.map((b) => b.textContent.trim()));

  test('hover moves the open drop-down between the entry in the bar and the folding entry; leaving the bar closes it', async () => {
    const { page } = app;
    const fold = page.locator(FOLD);
    await fold.hover();
    assert.deepEqual(await dropdownLabels(page), [], 'hovering alone opens nothing');
    await fold.click();
    assert.deepEqual(await dropdownLabels(page), ['Konto-Einstellungen', 'Über VeltraneDB Kelvaro']);
    await page.getByRole('button', { name: 'Allgemein' }).hover();
    assert.deepEqual(await dropdownLabels(page), ['Datenbank aktualisieren', 'Ausloggen']);
    await fold.hover();
    assert.deepEqual(await dropdownLabels(page), ['Konto-Einstellungen', 'Über VeltraneDB Kelvaro']);
    // Over the drop-down it stays open: it belongs to the bar.
    await page.getByRole('button', { name: 'Über VeltraneDB Kelvaro' }).hover();
    assert.deepEqual(await dropdownLabels(page), ['Konto-Einstellungen', 'Über VeltraneDB Kelvaro']);
    for (const colorScheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme });
      await screenshot(page, `title-bar-pointer-open-${colorScheme}`, { clip: { x: 0, y: 0, width: 520, height: 300 } });
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await page.mouse.move(200, 500);
    assert.deepEqual(await dropdownLabels(page), []);
  });

  test('"Konto-Einstellungen" closes the drop-down and changes nothing else; "Ausloggen" leads to /logout', async () => {
    const { page } = app;
    const url = page.url();
    await page.locator(FOLD).click();
    await page.getByRole('button', { name: 'Konto-Einstellungen' }).click();
    assert.deepEqual(await dropdownLabels(page), []);
    assert.equal(page.url(), url);
    // "Ausloggen" stands in the bar's own entry here; everything folds at 320 px and 24 px a rem.
    await setSize(page, 320, 24);
    assert.equal(await page.locator(FOLD).getAttribute('data-kzv-menu-fold'), 'icon');
    await page.locator(FOLD).click();
    await page.getByRole('button', { name: 'Ausloggen' }).click();
    await page.waitForURL((u) => new URL(u).pathname === '/logout');
    assert.deepEqual(await dropdownLabels(page), []);
  });
});

describe('the folded entry by keyboard', () => {
  let app;
  before(async () => {
    app = await openSignedIn(standIns, { pathname: '/' });
    await app.page.locator('h1', { hasText: 'Kelvaro' }).waitFor({ timeout: 30000 });
    await app.page.evaluate(() => document.fonts.ready);
  });
  after(async () => {
    await app?.close();
  });

  // Tab until the focus is on an element that matches `selector` (and, when given, shows `text`);
  // its ring as the probe reads it. The walk may pass through the whole page first.
  async function tabTo(page, selector, text, max = 30) {
    for (let i = 0; i < max; i++) {
      await page.keyboard.press('Tab');
      const there = await page.evaluate(
        ([s, t]) => !!document.activeElement?.matches(s) && (t === undefined || document.activeElement.textContent.trim() === t),
        [selector, text],
      );
      if (there) return page.evaluate(focusRing);
    }
    assert.fail(`${selector} ${text ?? ''} not reached by Tab: ${JSON.stringify(await page.evaluate(focusRing))}`);
  }
  const ringShows = (ring, what) => assert.ok(ring?.ring && ring.width >= 2 && ring.inside, `${what}: ${JSON.stringify(ring)}`);
  const expanded = (page) => page.locator(FOLD).getAttribute('aria-expanded');

  for (const [width, rootPx] of [
    [520, 20],
    [320, 24],
  ]) {
    test(`${width} px at ${rootPx} px a rem: Tab reaches the folding entry and its items with their ring; Enter and Space open and close it`, async () => {
      const { page } = app;
      await setSize(page, width, rootPx);
      await page.evaluate(() => document.activeElement?.blur());
      ringShows(await tabTo(page, FOLD), 'the folding entry');
      await page.keyboard.press('Enter');
      assert.equal(await expanded(page), 'true', 'Enter opens it');
      await page.keyboard.press('Space');
      assert.equal(await expanded(page), 'false', 'Space closes it');
      await page.keyboard.press('Space');
      assert.equal(await expanded(page), 'true', 'Space opens it');
      // The items follow the entry in the Tab order, each with its ring, inside the window.
      const items = await page.locator('[data-kzv-menu-dropdown] button').evaluateAll((bs) => bs.map((b) => b.textContent.trim()));
      for (const item of items) {
        await page.keyboard.press('Tab');
        const ring = await page.evaluate(focusRing);
        assert.equal(ring?.name, item);
        ringShows(ring, item);
      }
      await page.emulateMedia({ colorScheme: 'dark' });
      await screenshot(page, `title-bar-keyboard-${width}-${rootPx}-dark`);
      await page.emulateMedia({ colorScheme: 'light' });
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('[data-kzv-menu-dropdown]').count(), 0, 'an item chosen by Enter closes the drop-down');
    });
  }

  test('a focused entry that folds leaves the focus on the folding entry, and back', async () => {
    const { page } = app;
    await setSize(page, 1280, 16);
    await page.evaluate(() => document.activeElement?.blur());
    await tabTo(page, 'nav button', 'Weiteres');
    await setSize(page, 320, 24);
    ringShows(await page.evaluate(focusRing), 'the folding entry, once "Weiteres" has folded');
    assert.equal(await page.evaluate((s) => document.activeElement.matches(s), FOLD), true);
    await setSize(page, 1280, 16);
    assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Weiteres');
  });

  test('"Ausloggen" chosen by keyboard from the folding entry leads to /logout', async () => {
    const { page } = app;
    await setSize(page, 320, 24);
    await page.evaluate(() => document.activeElement?.blur());
    await tabTo(page, FOLD);
    await page.keyboard.press('Enter');
    ringShows(await tabTo(page, '[data-kzv-menu-dropdown] button', 'Ausloggen'), 'Ausloggen');
    await page.keyboard.press('Enter');
    await page.waitForURL((u) => new URL(u).pathname === '/logout');
  });
});
