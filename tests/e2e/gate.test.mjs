// The start gate, the update pages and signing in and out, end to end: the built front end in
// the harness against the content and release stand-ins, with the keyring of the test session
// and the settings files in the harness's private home.
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';

import { modalCardBox, screenshot } from './lib/browser.mjs';
import { openSignedIn, openSignedOut, startStandIns } from './lib/signed-in.mjs';
import { until } from './lib/wait.mjs';
import { TEST_KEYS, TEST_USERS } from '../servers/launch.mjs';

let standIns;
let content;
let release;

before(async () => {
  standIns = await startStandIns();
  ({ content, release } = standIns);
});

after(async () => {
  await standIns?.stop();
});

beforeEach(async () => {
  await content.reset();
  await release.reset();
});

const pathOf = (page) => new URL(page.url()).pathname + new URL(page.url()).search;
const waitForPath = (page, pathname) => page.waitForURL((u) => new URL(u).pathname === pathname);
const home = (page) => page.locator('h1', { hasText: 'Kelvaro' }).waitFor();
const authFile = (app) => readFile(path.join(app.configDir, '.auth.yaml'), 'utf8');
// The contrast ratio of two sRGB colours (WCAG 2).
const contrast = (a, b) => {
  const lum = (rgb) =>
    rgb
      .map((c) => c / 255)
      .map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
      .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};
const userRequests = async () => (await content.requests()).filter((r) => r.path === '/users/me');

async function bothSchemes(page, name) {
  // The login page's views slide for 400 ms; the picture is of the settled page.
  await new Promise((r) => setTimeout(r, 500));
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.evaluate(() => document.fonts.ready);
    // Buttons fade to the scheme's colours.
    await new Promise((r) => setTimeout(r, 300));
    await screenshot(page, `${name}-${scheme}`);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

describe('signing in through the start gate', () => {
  test('a signed-out start goes to /login; a known key, once confirmed, opens the home page after the rebuild', async () => {
    await content.control('POST', 'persons/seed', { count: 600 });
    const app = await openSignedOut(standIns);
    try {
      const { page } = app;
      await waitForPath(page, '/login');
      await page.getByRole('heading', { name: 'Einloggen' }).waitFor();
      const key = page.getByLabel('API-Key');
      assert.equal(await key.getAttribute('type'), 'password');
      await bothSchemes(page, 'gate-login');

      // An empty key is refused in place; nothing is sent.
      await page.getByRole('button', { name: 'Einloggen' }).click();
      await page.getByRole('alert').filter({ hasText: 'Bitte gib einen API-Key ein' }).waitFor();
      assert.deepEqual(await userRequests(), []);

      // A wrong key: the server's refusal becomes the one message, and the key stays typed.
      await key.fill('falscher-key');
      await page.getByRole('button', { name: 'Einloggen' }).click();
      await page.getByRole('alert').filter({ hasText: 'Ungültiger API-Key' }).waitFor();
      assert.equal(await page.getByLabel('API-Key').inputValue(), 'falscher-key');

      await page.getByLabel('API-Key').fill(TEST_KEYS.anna);
      await page.getByRole('button', { name: 'Einloggen' }).click();
      await page.getByText('Ist das korrekt?').waitFor();
      const anna = TEST_USERS[TEST_KEYS.anna];
      assert.equal(await page.locator('h3').textContent(), 'Anna');
      const badge = page.locator('[data-kzv-role-badge]');
      assert.equal(await badge.textContent(), anna.role.name);
      assert.equal(await badge.evaluate((b) => getComputedStyle(b).backgroundColor), 'rgb(47, 111, 223)');
      const picture = page.getByAltText('Profilbild');
      await page.waitForFunction(() => document.querySelector('img[alt="Profilbild"]')?.naturalWidth > 0);
      assert.equal(await picture.getAttribute('src'), `${content.origin}/assets/${anna.avatar}`);
      await bothSchemes(page, 'gate-login-confirm');
      assert.equal(await app.storedKey(), null, 'nothing stored before "Ja, einloggen"');
      assert.deepEqual(
        (await userRequests()).map((r) => [r.headers.authorization, r.query]),
        [
          ['Bearer falscher-key', 'fields%5B0%5D=first_name&fields%5B1%5D=avatar&fields%5B2%5D=role&fields%5B3%5D=role.%2A'],
          [`Bearer ${TEST_KEYS.anna}`, 'fields%5B0%5D=first_name&fields%5B1%5D=avatar&fields%5B2%5D=role&fields%5B3%5D=role.%2A'],
        ],
      );

      // Hold the second page of persons, so that the modal stands at 500 of 600.
      await content.control('POST', 'hang', { method: 'GET', path: '/items/person', after: 2 });
      await page.getByRole('button', { name: 'Ja, einloggen' }).click();
      const modal = page.locator('[data-zeq-modal]');
      await modal.getByText('Aktualisiere Datenbank... (83%)').waitFor();
      // The text reads 83 from 495 persons on; the bar is read once the held page has stopped
      // the rebuild, when two polls of the gate no longer move it.
      const bar = page.locator('[data-zeq-progress-bar]');
      let before = null;
      const width = await until(
        async () => {
          const seen = [before, await bar.evaluate((b) => b.style.width)];
          before = seen[1];
          await new Promise((r) => setTimeout(r, 250));
          return seen;
        },
        ([a, b]) => a === b,
        'the bar at rest',
      ).then(([, w]) => w);
      assert.match(width, /^83\.33\d*%$/);
      assert.equal(pathOf(page), '/');
      // A modal that fits stands centred in the window.
      const card = await modalCardBox(page.locator('[data-zeq-progress-track]'));
      const view = await page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }));
      assert.ok(Math.abs(card.top - (view.height - card.bottom)) <= 0.5, JSON.stringify(card));
      assert.ok(Math.abs(card.left - (view.width - card.right)) <= 0.5, JSON.stringify(card));
      await bothSchemes(page, 'gate-rebuild');

      assert.equal(await app.storedKey(), TEST_KEYS.anna);
      assert.equal(await authFile(app), 'token: ""\n');

      await content.control('POST', 'release');
      await home(page);
      assert.equal(await modal.count(), 0);
      const persons = (await content.requests()).filter((r) => r.path === '/items/person');
      assert.deepEqual(
        persons.map((r) => [r.query, r.headers.authorization]),
        [
          ['aggregate%5BcountDistinct%5D=id', `Bearer ${TEST_KEYS.anna}`],
          ['fields%5B0%5D=%2A&limit=500&offset=0', `Bearer ${TEST_KEYS.anna}`],
          ['fields%5B0%5D=%2A&limit=500&offset=500', `Bearer ${TEST_KEYS.anna}`],
        ],
      );
    } finally {
      await app.close();
    }
  });

  test('a role without a colour, or with a light one, gets a badge that can be read in both schemes', async () => {
    const roles = [
      ['no-colour', { id: 'role-admin', name: 'Administrator' }],
      ['null', { id: 'role-admin', name: 'Administrator', color: null }],
      ['empty', { id: 'role-admin', name: 'Administrator', color: '' }],
      ['white', { id: 'role-guest', name: 'Gast', color: '#ffffff' }],
    ];
    for (const [name, role] of roles) {
      await content.control('POST', 'users', { key: `kzv-test-key-${name}`, user: { first_name: 'Jonas', avatar: null, role } });
    }
    const app = await openSignedOut(standIns);
    try {
      const { page } = app;
      await waitForPath(page, '/login');
      const badge = page.locator('[data-kzv-role-badge]');
      // The badge's background, its text and the card behind it, each painted once to read its
      // sRGB value, whatever colour syntax the style gives.
      const look = () =>
        badge.evaluate((b) => {
          const paint = (colour) => {
            const c = document.createElement('canvas');
            c.width = c.height = 1;
            const g = c.getContext('2d');
            g.fillStyle = colour;
            g.fillRect(0, 0, 1, 1);
            return [...g.getImageData(0, 0, 1, 1).data].slice(0, 3);
          };
          const clear = (e) => getComputedStyle(e).backgroundColor === 'rgba(0, 0, 0, 0)';
          let card = b.parentElement;
          while (clear(card)) card = card.parentElement;
          const style = getComputedStyle(b);
          return { clear: clear(b), background: paint(style.backgroundColor), text: paint(style.color), card: paint(getComputedStyle(card).backgroundColor) };
        });
      for (const [name, role] of roles) {
        await page.getByLabel('API-Key').fill(`kzv-test-key-${name}`);
        await page.getByRole('button', { name: 'Einloggen', exact: true }).click();
        await page.getByText('Ist das korrekt?').waitFor();
        assert.equal(await badge.textContent(), role.name);
        for (const scheme of ['light', 'dark']) {
          await page.emulateMedia({ colorScheme: scheme });
          const seen = await look();
          const what = `${name}, ${scheme}: ${JSON.stringify(seen)}`;
          assert.equal(seen.clear, false, what);
          assert.ok(contrast(seen.background, seen.text) >= 4.5, what);
          // A badge without a colour of its own still stands out from the card.
          if (name !== 'white') assert.ok(contrast(seen.background, seen.card) > 1.1, what);
        }
        if (name === 'no-colour') await bothSchemes(page, 'gate-login-confirm-role-without-colour');
        await page.emulateMedia({ colorScheme: 'light' });
        await page.getByRole('button', { name: 'Nein, zurück' }).click();
        // The confirmation slides shut before the next key is checked.
        await page.getByText('Ist das korrekt?').waitFor({ state: 'detached' });
      }
    } finally {
      await app.close();
    }
  });

  test('"Nein, zurück" keeps the typed key and stores nothing: the main area leads back to /login', async () => {
    const app = await openSignedOut(standIns, { pathname: '/explorer' });
    try {
      const { page } = app;
      await waitForPath(page, '/login');
      await page.getByLabel('API-Key').fill(TEST_KEYS.mira);
      await page.getByRole('button', { name: 'Einloggen' }).click();
      await page.getByRole('button', { name: 'Nein, zurück' }).click();
      await page.getByLabel('API-Key').waitFor();
      assert.equal(await page.getByLabel('API-Key').inputValue(), TEST_KEYS.mira);
      assert.equal(await app.storedKey(), null);
      await page.goto(app.harness.assetOrigin + '/explorer');
      await waitForPath(page, '/login');
      await page.getByRole('heading', { name: 'Einloggen' }).waitFor();
      assert.equal(await page.getByLabel('API-Key').inputValue(), '', 'the page starts afresh');
    } finally {
      await app.close();
    }
  });

  test('the key field has the focus whenever the key view shows; a key typed at once and Enter is checked', async () => {
    const app = await openSignedOut(standIns);
    try {
      const { page } = app;
      await waitForPath(page, '/login');
      const key = page.getByLabel('API-Key');
      await key.waitFor();
      const keyFocused = () => key.evaluate((el) => el === document.activeElement);
      // At the start, with the keyboard only.
      await page.keyboard.type('falscher-key');
      await page.keyboard.press('Enter');
      await page.getByRole('alert').filter({ hasText: 'Ungültiger API-Key' }).waitFor();
      assert.equal(await keyFocused(), true, 'after a refused key');
      await page.keyboard.press('Control+A');
      await page.keyboard.type(TEST_KEYS.mira);
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Nein, zurück' }).click();
      await key.waitFor();
      assert.equal(await keyFocused(), true, 'after "Nein, zurück"');
      await page.keyboard.press('Enter');
      await page.getByText('Ist das korrekt?').waitFor();
      assert.deepEqual(
        (await userRequests()).map((r) => r.headers.authorization),
        ['Bearer falscher-key', `Bearer ${TEST_KEYS.mira}`, `Bearer ${TEST_KEYS.mira}`],
      );
    } finally {
      await app.close();
    }
  });

  test('a content server that cannot be reached ends like a wrong key', async () => {
    const app = await openSignedOut(standIns);
    try {
      const { page } = app;
      await waitForPath(page, '/login');
      await content.control('POST', 'offline', { offline: true });
      await page.getByLabel('API-Key').fill(TEST_KEYS.anna);
      await page.getByRole('button', { name: 'Einloggen' }).click();
      await page.getByRole('alert').filter({ hasText: 'Ungültiger API-Key' }).waitFor();
      assert.equal(await page.getByLabel('API-Key').inputValue(), TEST_KEYS.anna);
      assert.equal(await app.storedKey(), null);
    } finally {
      await content.control('POST', 'offline', { offline: false });
      await app.close();
    }
  });

  test('a failing rebuild shows the alert and the modal stays', async () => {
    await content.control('POST', 'fail', { method: 'GET', path: '/items/person', status: 500, message: 'kaputt' });
    const app = await openSignedIn(standIns, { pathname: '/import' });
    try {
      const { page, harness } = app;
      const dialogs = await until(() => harness.dialogs(), (d) => d.length === 1, 'the alert');
      assert.equal(
        dialogs[0].message,
        'Ein Fehler ist aufgetreten. Bitte schließe die Anwendung, starte sie erneut und probiere es erneut.',
      );
      await page.locator('[data-zeq-modal]').getByText('Aktualisiere Datenbank... (0%)').waitFor();
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await page.locator('[data-zeq-modal]').count(), 1);
      assert.equal(await page.getByRole('heading', { name: 'Importer' }).count(), 0);
      assert.equal((await harness.dialogs()).length, 1, 'one alert only');
    } finally {
      await app.close();
    }
  });
});

describe('the gate of the main area', () => {
  // Every call of the version command that the page sends over the bridge.
  const versionCalls = (app) => {
    const calls = [];
    const command = '/' + encodeURIComponent('plugin:app|version');
    app.page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.origin === app.harness.bridgeOrigin && url.pathname === command && r.method() === 'POST') calls.push(r);
    });
    return calls;
  };
  const versionReads = async () => (await release.requests()).filter((r) => r.path === '/kelvaro/version.txt').length;
  const personCounts = async () =>
    (await content.requests()).filter((r) => r.path === '/items/person' && r.query.startsWith('aggregate')).length;

  test('moving between the pages of the main area runs no step of the gate again', async () => {
    await content.control('POST', 'persons/seed', { count: 3 });
    const app = await openSignedIn(standIns);
    try {
      const { page } = app;
      await home(page);
      assert.deepEqual([await versionReads(), await personCounts()], [1, 1]);
      const calls = versionCalls(app);
      const sent = (await content.requests()).length;

      for (const [link, heading] of [
        ['Importer', 'Importer'],
        ['TSV zu KZV Konverter', 'TSV zu KZV Konverter'],
        ['Datenbank Explorer', 'Datenbank Explorer'],
      ]) {
        await page.getByRole('link', { name: link }).click();
        await page.getByRole('heading', { name: heading }).waitFor();
        // The page header's way back to "/".
        await page.getByRole('link', { name: 'Zurück', exact: true }).click();
        await home(page);
      }
      assert.deepEqual([await versionReads(), await personCounts()], [1, 1], 'one version read, one rebuild');
      assert.equal((await content.requests()).length, sent, 'nothing more sent to the content server');
      assert.equal(calls.length, 0, 'the application version is not asked again');
    } finally {
      await app.close();
    }
  });

  test('a config.yaml that does not parse shows the error page in place of the main area; the gate sends nothing', async () => {
    const app = await openSignedIn(standIns, { pathname: '/e2e-start' });
    try {
      const { page, harness } = app;
      await writeFile(path.join(app.configDir, 'config.yaml'), 'sprache: [deutsch\n');
      const calls = versionCalls(app);
      await page.goto(harness.assetOrigin + '/import');
      await page.locator('h1', { hasText: '500' }).waitFor();
      assert.equal(await page.locator('h1 + p').textContent(), 'Internal Error');
      assert.equal(await page.getByRole('navigation').count(), 1, 'the title bar stays');
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await page.locator('[data-zeq-modal]').count(), 0);
      assert.deepEqual(await release.requests(), []);
      assert.deepEqual(await content.requests({ all: true }), []);
      assert.equal(calls.length, 0);
    } finally {
      await app.close();
    }
  });

  test('an application version that cannot be read shows the error page, in the main area and on the update page', async () => {
    const app = await openSignedIn(standIns, { pathname: '/e2e-start' });
    try {
      const { page, harness, browser } = app;
      // The host's answer to the version command becomes a refusal on its way to the page.
      await page.route(
        (url) => url.origin === harness.bridgeOrigin && url.pathname === '/' + encodeURIComponent('plugin:app|version'),
        (route) =>
          route.request().method() === 'POST'
            ? route.fulfill({
                headers: {
                  'access-control-allow-origin': '*',
                  'access-control-expose-headers': 'Kzv-Response',
                  'kzv-response': 'error',
                  'content-type': 'text/plain',
                },
                body: 'the app service failed',
              })
            : route.continue(),
      );
      for (const pathname of ['/', '/update-available']) {
        const before = browser.consoleLines.length;
        await page.goto(harness.assetOrigin + pathname);
        await page.locator('h1', { hasText: '500' }).waitFor();
        assert.equal(await page.locator('h1 + p').textContent(), 'Internal Error', pathname);
        assert.equal(pathOf(page), pathname);
        assert.equal(await page.locator('[data-zeq-modal]').count(), 0, pathname);
        assert.ok(
          browser.consoleLines.slice(before).some((l) => l.startsWith('error:') && l.includes('the app service failed')),
          `${pathname}: the failure goes to the console`,
        );
      }
      assert.equal(await personCounts(), 0, 'no rebuild');
    } finally {
      await app.close();
    }
  });
});

describe('the update pages', () => {
  test('a differing version, signed out: the update page first, "Trotzdem fortfahren" only once ticked, then /login', async () => {
    const app = await openSignedOut(standIns, { version: '1.1.0\n' });
    try {
      const { page, harness } = app;
      await waitForPath(page, '/update-available');
      await page.getByRole('heading', { name: 'Update verfügbar' }).waitFor();
      assert.equal(await page.locator('[data-kzv-versions]').textContent(), '1.0.0 → 1.1.0');
      await page
        .getByText('Eine neue Version der Kelvaro ist verfügbar. Um Probleme zu vermeiden, solltest du immer die aktuellste Version nutzen.')
        .waitFor();
      await bothSchemes(page, 'gate-update-available');

      const download = page.getByRole('link', { name: 'Aktuelle Version herunterladen' });
      const installer = `${release.origin}/kelvaro/1.1.0/VeltraneDB%20Kelvaro_1.1.0_x64-setup.exe`;
      assert.deepEqual(
        await download.evaluate((a) => [a.getAttribute('href'), a.target, a.rel]),
        [installer, '_blank', 'noopener noreferrer'],
      );
      await download.click();
      await until(() => harness.openedUrls(), (u) => u.length === 1, 'the installer handed to the browser');
      assert.deepEqual(await harness.openedUrls(), [installer]);

      const goOn = page.getByRole('link', { name: 'Trotzdem fortfahren' });
      assert.equal(await goOn.getAttribute('href'), '/?skipUpdateCheck=1');
      const box = page.getByRole('checkbox');
      for (const ticked of [false, true, false]) {
        assert.equal(await goOn.getAttribute('aria-disabled'), String(!ticked));
        if (!ticked) {
          // The press lands on what lies beneath; the page stays.
          await goOn.click({ force: true });
          await goOn.press('Enter');
          await new Promise((r) => setTimeout(r, 100));
          assert.equal(pathOf(page), '/update-available');
        }
        await box.click();
      }
      const asked = (await release.requests()).length;
      await goOn.click();
      await waitForPath(page, '/login');
      await page.getByRole('heading', { name: 'Einloggen' }).waitFor();
      assert.equal((await release.requests()).length, asked, 'going on asks the release server nothing');
    } finally {
      await app.close();
    }
  });

  for (const [name, fault, leave] of [
    ['no answer', { offline: true }, 'Erneut versuchen'],
    ['a text of blanks', { text: ' \n\t ' }, 'Trotzdem fortfahren'],
  ]) {
    test(`${name} from the release server: /cant-check-updates, then "${leave}" opens the home page`, async () => {
      // Signed in on a page outside the main area, so that the fault is in place before the gate runs.
      const app = await openSignedIn(standIns, { pathname: '/e2e-start' });
      try {
        const { page } = app;
        if (fault.offline) await release.control('POST', 'offline', { offline: true });
        else await release.control('POST', 'version', { text: fault.text });
        await page.goto(app.harness.assetOrigin + '/');
        await waitForPath(page, '/cant-check-updates');
        await page.getByRole('heading', { name: 'Updates können nicht geprüft werden' }).waitFor();
        await page
          .getByText('Es konnte keine Verbindung zu den Update-Servern hergestellt werden. Bitte überprüfe deine Internetverbindung.')
          .waitFor();
        if (fault.offline) await bothSchemes(page, 'gate-cant-check-updates');
        await release.control('POST', 'reset');
        await release.control('POST', 'version', { text: '1.0.0\n' });
        if (leave === 'Trotzdem fortfahren') {
          assert.equal(await page.getByRole('link', { name: leave }).getAttribute('aria-disabled'), 'true');
          await page.getByText('Ich möchte trotzdem fortfahren. Hiermit bestätige ich die obenstehenden Hinweise.').click();
        }
        await page.getByRole('link', { name: leave }).click();
        await home(page);
        const versionReads = (await release.requests()).filter((r) => r.path === '/kelvaro/version.txt').length;
        // "Erneut versuchen" checks the version again; "Trotzdem fortfahren" skips the check.
        assert.equal(versionReads, leave === 'Erneut versuchen' ? 1 : 0);
        assert.equal(pathOf(page), leave === 'Erneut versuchen' ? '/' : '/?skipUpdateCheck=1');
      } finally {
        await app.close();
      }
    });
  }

  test('"Erneut versuchen" while the release server still gives no answer leads to /cant-check-updates again', async () => {
    const app = await openSignedIn(standIns, { pathname: '/e2e-start' });
    try {
      const { page } = app;
      await release.control('POST', 'offline', { offline: true });
      const fetches = [];
      page.on('request', (r) => {
        if (r.url() === `${release.origin}/kelvaro/version.txt`) fetches.push(r);
      });
      await page.goto(app.harness.assetOrigin + '/');
      await waitForPath(page, '/cant-check-updates');
      // Ticked here, so that the page the retry leads to shows itself as a new one.
      const box = page.getByRole('checkbox');
      await box.click();
      assert.equal(await box.isChecked(), true);
      await page.getByRole('link', { name: 'Erneut versuchen' }).click();
      await until(() => fetches.length, (n) => n === 2, 'the second version fetch');
      await until(() => box.isChecked(), (checked) => checked === false, 'a fresh page');
      await page.getByRole('heading', { name: 'Updates können nicht geprüft werden' }).waitFor();
      assert.equal(pathOf(page), '/cant-check-updates');
    } finally {
      await app.close();
    }
  });

  test('the update page opened while the release server gives no answer shows the error page', async () => {
    const app = await openSignedOut(standIns, { pathname: '/e2e-start' });
    try {
      const { page } = app;
      await release.control('POST', 'offline', { offline: true });
      await page.goto(app.harness.assetOrigin + '/update-available');
      await page.locator('h1', { hasText: '500' }).waitFor();
      assert.equal(await page.locator('h1 + p').textContent(), 'Internal Error');
    } finally {
      await app.close();
    }
  });
});

describe('a release server that answers like a static file host', () => {
  // Such a host sends `Last-Modified` and no `Cache-Control`: an HTTP cache would hold the
  // answer fresh for days, and OPTIONS is refused, so a preflight would fail the check.
  test('every entry asks the server: a new version, the update page, the server gone and back', async () => {
    await release.control('POST', 'static', { static: true });
    const app = await openSignedOut(standIns);
    try {
      const { page, harness } = app;
      const enter = () => page.goto(harness.assetOrigin + '/');
      await waitForPath(page, '/login');
      await page.getByRole('heading', { name: 'Einloggen' }).waitFor();

      await release.control('POST', 'version', { text: '1.0.1\n' });
      await enter();
      await waitForPath(page, '/update-available');
      const versions = page.locator('[data-kzv-versions]');
      await until(() => versions.textContent(), (t) => t === '1.0.0 → 1.0.1', 'the versions of the update page');

      // The update page's own load shows what the server announces now.
      await release.control('POST', 'version', { text: '1.0.2' });
      await page.reload();
      await until(() => versions.textContent(), (t) => t === '1.0.0 → 1.0.2', 'the versions after a reload');

      await release.control('POST', 'offline', { offline: true });
      await enter();
      await waitForPath(page, '/cant-check-updates');
      await page.getByRole('heading', { name: 'Updates können nicht geprüft werden' }).waitFor();

      await release.control('POST', 'offline', { offline: false });
      await release.control('POST', 'version', { text: '1.0.0\n' });
      await page.getByRole('link', { name: 'Erneut versuchen' }).click();
      await waitForPath(page, '/login');
      await page.getByRole('heading', { name: 'Einloggen' }).waitFor();

      // One plain GET for each check that reached the server: the first entry, the gate and the
      // load of the update page, the reload, the retry. No preflight and no revalidation.
      const seen = (await release.requests()).map((r) => [r.method, r.path, r.headers['if-modified-since'] ?? null]);
      assert.deepEqual(seen, Array(5).fill(['GET', '/kelvaro/version.txt', null]));
    } finally {
      await app.close();
    }
  });
});

describe('signing out', () => {
  test('"Ausloggen" empties the keyring and keeps token ""; a second time changes nothing; the main area then asks to sign in', async () => {
    const app = await openSignedIn(standIns);
    try {
      const { page } = app;
      await home(page);
      assert.equal(await app.storedKey(), TEST_KEYS.anna);
      await page.locator('nav button', { hasText: 'Allgemein' }).click();
      await page.getByRole('button', { name: 'Ausloggen' }).click();
      for (let i = 0; i < 2; i++) {
        if (i === 1) await page.goto(app.harness.assetOrigin + '/logout');
        await waitForPath(page, '/logout');
        await page.getByRole('heading', { name: 'Ausgeloggt' }).waitFor();
        await page
          .getByText('Du wurdest erfolgreich ausgeloggt. Bitte starte die Anwendung neu, wenn du dich erneut einloggen möchtest.')
          .waitFor();
        assert.equal(await page.locator('.zeq-backdrop button, .zeq-backdrop a').count(), 0, 'the page offers no way on');
        assert.equal(await app.storedKey(), null);
        assert.equal(await authFile(app), 'token: ""\n');
      }
      await page.goto(app.harness.assetOrigin + '/');
      await waitForPath(page, '/login');
      await page.getByRole('heading', { name: 'Einloggen' }).waitFor();
    } finally {
      await app.close();
    }
  });
});
