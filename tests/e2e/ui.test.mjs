// The front end's frame in headless Chromium against the harness: routing and the error page,
// the home page, the title bar's menu, window buttons and drag strip, and the look of the
// home page in both colour schemes.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { titleName } from '../lib/page-probes.mjs';
import { screenshot } from './lib/browser.mjs';
import { openSignedIn, startStandIns } from './lib/signed-in.mjs';

// The main area lies behind the start gate: every window here starts signed in.
let standIns;
before(async () => {
  standIns = await startStandIns();
});
after(async () => {
  await standIns?.stop();
});

const menuEntry = (page, label) => page.locator('nav button', { hasText: new RegExp(`^\\s*${label}\\s*$`) });
const dropdownLabels = (page) =>
  page.locator('[data-kzv-menu-dropdown] button').evaluateAll((bs) => bs.map((b) => b.textContent.trim()));
const windowButton = (page, name) => page.locator(`[data-kzv-window-button="${name}"]`);

// Waits until `probe` answers something that passes `check`, or fails with the last answer.
async function eventually(probe, check, what, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await probe();
    if (check(last)) return last;
    if (Date.now() > end) assert.fail(`${what}: last seen ${JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('routing and the error page', () => {
  let app;
  before(async () => {
    app = await openSignedIn(standIns, { pathname: '/' });
  });
  after(async () => {
    await app?.close();
  });

  test('the home page shows its heading and three links, and a link navigates inside the page', async () => {
    const { page, harness } = app;
    await page.locator('h1', { hasText: 'Kelvaro' }).waitFor();
    const links = await page
      .locator('main, body')
      .first()
      .locator('a')
      .evaluateAll((as) => as.map((a) => [a.textContent.trim(), a.getAttribute('href')]));
    assert.deepEqual(links, [
      ['TSV zu KZV Konverter', '/tsv-to-kzv'],
      ['Importer', '/import'],
      ['Datenbank Explorer', '/explorer'],
    ]);
    // Each link carries its icon before the text.
    assert.equal(await page.locator('a:has(svg) >> text=Importer').count(), 1);

    await page.evaluate(() => (window.__kzvSamePage = true));
    await page.getByRole('link', { name: 'Datenbank Explorer' }).click();
    await page.getByRole('heading', { name: 'Datenbank Explorer' }).waitFor();
    assert.equal(await page.evaluate(() => window.__kzvSamePage), true, 'no reload');
    assert.equal(new URL(page.url()).pathname, '/explorer');
    const notices = await page.getByRole('status').allTextContents();
    assert.equal(notices.length, 2);
    assert.match(
      notices[0],
      /Der Datenbank Explorer ist Test- und Debugging-Zwecke gedacht\. Falls du nicht weißt, was du hier tust, kehre am besten zurück\./,
    );
    assert.match(notices[1], /Diese Funktion ist noch nicht implementiert\./);
    await page.getByRole('link', { name: 'zurück', exact: true }).click();
    await page.locator('h1', { hasText: 'Kelvaro' }).waitFor();
    assert.equal(await page.evaluate(() => window.__kzvSamePage), true, 'no reload');
    void harness;
  });

  for (const pathname of ['/import', '/import/']) {
    test(`a reload on "${pathname}" shows the importer`, async () => {
      const { page, harness } = app;
      await page.goto(harness.assetOrigin + pathname);
      await page.getByRole('heading', { name: 'Importer' }).waitFor();
      assert.equal(await page.locator('h1', { hasText: '404' }).count(), 0);
      assert.ok(['/import', '/import/'].includes(new URL(page.url()).pathname));
    });
  }

  for (const pathname of ['/IMPORT', '/gibt-es-nicht', '/import/mehr']) {
    test(`"${pathname}" shows 404 and "Not Found" under the title bar`, async () => {
      const { page, harness, browser } = app;
      const before = browser.consoleLines.length;
      await page.goto(harness.assetOrigin + pathname);
      await page.locator('h1', { hasText: '404' }).waitFor();
      assert.equal(await page.locator('h1').first().textContent(), '404');
      assert.equal(await page.locator('h1 + p').textContent(), 'Not Found');
      // The title bar stays above it.
      const bar = await page.getByRole('navigation').boundingBox();
      const heading = await page.locator('h1', { hasText: '404' }).boundingBox();
      assert.ok(bar && heading && heading.y >= bar.y + bar.height - 1, 'error page below the title bar');
      assert.equal(await windowButton(page, 'close').count(), 1);
      assert.ok(
        browser.consoleLines.slice(before).some((l) => l.startsWith('error:')),
        'the error hook writes the error to the console',
      );
    });
  }

  test('the document has a title and the icon link', async () => {
    const { page, harness } = app;
    await page.goto(harness.assetOrigin + '/');
    assert.equal(await page.title(), 'VeltraneDB Kelvaro');
    assert.equal(await page.locator('link[rel="icon"]').getAttribute('href'), '/favicon.png');
    assert.equal(await page.locator('html').getAttribute('lang'), 'en');
    const icon = await harness.asset('GET', '/favicon.png');
    assert.equal(icon.status, 200);
    assert.equal(icon.headers['content-type'], 'image/png');
    const backdrop = await harness.asset('GET', '/kzv-background.webp');
    assert.equal(backdrop.status, 200);
    assert.equal(backdrop.headers['content-type'], 'image/webp');
  });

  test('the route announcer reads the title after a navigation', async () => {
    const { page, harness } = app;
    await page.goto(harness.assetOrigin + '/');
    await page.getByRole('link', { name: 'Importer' }).click();
    await page.getByRole('heading', { name: 'Importer' }).waitFor();
    const announcer = page.locator('[aria-live="assertive"][aria-atomic="true"]');
    await eventually(
      () => announcer.textContent(),
      (t) => t.includes('VeltraneDB Kelvaro'),
      'announcement',
    );
  });
});

describe('the title bar menu', () => {
  let app;
  before(async () => {
    app = await openSignedIn(standIns, { pathname: '/explorer' });
    await app.page.getByRole('heading', { name: 'Datenbank Explorer' }).waitFor();
  });
  after(async () => {
    await app?.close();
  });

  test('opens on click, follows the pointer while open, closes on a second click', async () => {
    const { page } = app;
    assert.deepEqual(await dropdownLabels(page), []);
    await menuEntry(page, 'Weiteres').hover();
    assert.deepEqual(await dropdownLabels(page), [], 'hovering alone opens nothing');
    await menuEntry(page, 'Allgemein').click();
    assert.deepEqual(await dropdownLabels(page), ['Datenbank aktualisieren', 'Ausloggen']);
    await menuEntry(page, 'Weiteres').hover();
    assert.deepEqual(await dropdownLabels(page), ['Über VeltraneDB Kelvaro']);
    await menuEntry(page, 'Weiteres').click();
    assert.deepEqual(await dropdownLabels(page), []);
  });

  test('the drop-down hangs at the entry and closes when the pointer leaves the bar', async () => {
    const { page } = app;
    await menuEntry(page, 'Einstellungen').click();
    const entry = await menuEntry(page, 'Einstellungen').boundingBox();
    const drop = await page.locator('[data-kzv-menu-dropdown]').boundingBox();
    assert.ok(Math.abs(drop.x - entry.x) < 1 && Math.abs(drop.y - (entry.y + entry.height)) < 1);
    // Over the drop-down the menu stays open: it belongs to the bar.
    await page.locator('[data-kzv-menu-dropdown] button').first().hover();
    assert.deepEqual(await dropdownLabels(page), ['Konto-Einstellungen']);
    await page.mouse.move(entry.x + 300, 400);
    assert.deepEqual(await dropdownLabels(page), []);
  });

  test('"Konto-Einstellungen" closes the drop-down and changes nothing else', async () => {
    const { page } = app;
    const url = page.url();
    const content = await page.locator('body').innerText();
    await menuEntry(page, 'Einstellungen').click();
    await page.getByRole('button', { name: 'Konto-Einstellungen' }).click();
    assert.deepEqual(await dropdownLabels(page), []);
    assert.equal(page.url(), url);
    assert.equal(await page.locator('body').innerText(), content);
  });

  test('"Ausloggen" goes to "/logout" and closes the drop-down', async () => {
    const { page } = app;
    await menuEntry(page, 'Allgemein').click();
    await page.getByRole('button', { name: 'Ausloggen' }).click();
    await page.waitForURL((u) => new URL(u).pathname === '/logout');
    assert.deepEqual(await dropdownLabels(page), []);
    assert.equal(await page.getByRole('navigation').count(), 1, 'the title bar stays');
  });
});

describe('window buttons and the drag strip', () => {
  let app;
  before(async () => {
    app = await openSignedIn(standIns, { pathname: '/explorer' });
    await app.page.getByRole('heading', { name: 'Datenbank Explorer' }).waitFor();
  });
  after(async () => {
    await app?.close();
  });

  test('the cat button shows the "meow" message box', async () => {
    const { page, harness } = app;
    await harness.answerDialogs(['Ok']);
    await windowButton(page, 'cat').click();
    const dialogs = await eventually(() => harness.dialogs(), (d) => d.length === 1, 'message box');
    assert.equal(dialogs[0].type, 'message');
    assert.equal(dialogs[0].message, 'meow');
    assert.equal(dialogs[0].title, '🐱 car');
    assert.equal(dialogs[0].kind, 'info');
    assert.equal(dialogs[0].window, 'main');
  });

  test('minimise and maximise reach the window; maximise again restores', async () => {
    const { page, harness } = app;
    await windowButton(page, 'minimize').click();
    await eventually(() => harness.windowState(), (s) => s.minimized, 'minimised');
    await windowButton(page, 'maximize').click();
    await eventually(() => harness.windowState(), (s) => s.maximized, 'maximised');
    await windowButton(page, 'maximize').click();
    await eventually(() => harness.windowState(), (s) => !s.maximized, 'restored');
  });

  test('a press on the centred product name drags the window; one on a menu entry does not', async () => {
    const { page, harness } = app;
    const start = (await harness.windowState()).startDragging;
    await menuEntry(page, 'Weiteres').click();
    await menuEntry(page, 'Weiteres').click();
    const name = await page.getByText('VeltraneDB Kelvaro', { exact: true }).boundingBox();
    const viewport = page.viewportSize();
    assert.ok(Math.abs(name.x + name.width / 2 - viewport.width / 2) < 2, 'name is centred');
    await page.mouse.move(name.x + name.width / 2, name.y + name.height / 2);
    await page.mouse.down();
    await page.mouse.up();
    const state = await eventually(
      () => harness.windowState(),
      (s) => s.startDragging === start + 1,
      'dragging started once',
    );
    assert.equal(state.closed, false);
  });

  test('the close button closes the window and ends the program', async () => {
    const { page, harness } = app;
    await windowButton(page, 'close').click();
    const ended = await Promise.race([
      harness.exited,
      new Promise((r) => setTimeout(() => r('still running'), 10000)),
    ]);
    assert.deepEqual(ended, { code: 0, signal: null });
  });
});

describe('the home page in both colour schemes', () => {
  let app;
  before(async () => {
    app = await openSignedIn(standIns, { pathname: '/' });
  });
  after(async () => {
    await app?.close();
  });

  for (const scheme of ['light', 'dark']) {
    test(`${scheme}: page background, title bar and font`, async () => {
      const { page } = app;
      await page.emulateMedia({ colorScheme: scheme });
      await page.locator('h1', { hasText: 'Kelvaro' }).waitFor();
      await page.evaluate(() => document.fonts.ready);
      const look = await page.evaluate(() => {
        const style = (el) => getComputedStyle(el);
        const bar = document.querySelector('header');
        return {
          body: style(document.body).backgroundColor,
          text: style(document.body).color,
          bar: style(bar).backgroundColor,
          barHeight: bar.getBoundingClientRect().height,
          barZ: style(bar).zIndex,
          font: document.fonts.check('16px "DM Sans Variable"'),
          fontFamily: style(document.body).fontFamily,
          hue: style(document.documentElement).getPropertyValue('--zeq-theme-hue').trim(),
        };
      });
      assert.equal(look.hue, '259');
      assert.equal(look.barHeight, 40);
      assert.equal(look.barZ, '999');
      assert.match(look.fontFamily, /DM Sans Variable/);
      assert.ok(look.font, 'DM Sans is loaded');
      // dark-900 is hsl(259 16% 10%) in both schemes.
      assert.equal(look.bar, 'rgb(24, 21, 30)');
      if (scheme === 'light') {
        assert.equal(look.text, 'rgb(0, 0, 0)');
      } else {
        assert.equal(look.text, 'rgb(255, 255, 255)');
        assert.equal(look.body, 'rgb(12, 10, 15)'); // dark-950
      }
      await screenshot(page, `ui-home-${scheme}`);
    });
  }
});

describe('the product name in the title bar on a narrow page', () => {
  let app;
  before(async () => {
    app = await openSignedIn(standIns, { pathname: '/' });
  });
  after(async () => {
    await app?.close();
  });

  // 800 is the window's own width; 640 and 520 are a narrowed window or large text.
  for (const width of [800, 640, 520]) {
    test(`at ${width} px the name covers no menu entry and no window button`, async () => {
      const { page } = app;
      await page.locator('h1', { hasText: 'Kelvaro' }).waitFor();
      await page.evaluate(() => document.fonts.ready);
      await page.setViewportSize({ width, height: 600 });
      // The bar measures itself once it has been laid out at the new width.
      const name = await eventually(
        () => page.evaluate(titleName),
        (n) => n === null || n.controls.every((c) => c.overlap < 1),
        `the name clear of the controls at ${width} px`,
      );
      await screenshot(page, `ui-title-name-${width}`, { clip: { x: 0, y: 0, width, height: 40 } });
      if (width === 800) {
        // The window's own size shows the whole name, centred over the bar. Its box comes within
        // half a pixel of the last menu entry's box there, inside that entry's padding.
        assert.ok(name, 'the name shows at 800 px');
        assert.equal(name.whole, true, 'the whole name, not cut');
        assert.ok(Math.abs(name.centre - width / 2) < 1, `centred: ${name.centre}`);
      }
    });
  }
});
