// What a screen reader is told as the editor walks the road, read from Chromium's accessibility
// tree: after every page change the focus stands on the new page's region named by its heading
// (no Tab stop), the sign-out card described by its message as well; while the rebuild runs, the
// focus stands on its modal's card, named by its text, and the modal's bar is a progress bar whose
// figure follows the rebuild; the rebuild's progress also comes from a live region that stood
// before, at steps of ten percent; the sign-in question is a
// group named by "Ist das korrekt?" and described by the account; a refused key is the key
// field's description, the field marked invalid and focused, and the focus never falls to the
// page on the way.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';

import { axOf, news, recordNews } from './lib/ax.mjs';
import { screenshot } from './lib/browser.mjs';
import { openSignedIn, openSignedOut, startStandIns } from './lib/signed-in.mjs';
import { until } from './lib/wait.mjs';
import { focusTrace, traceFocus } from '../lib/page-probes.mjs';
import { TEST_KEYS } from '../servers/launch.mjs';

const LOGOUT_TEXT = 'Du wurdest erfolgreich ausgeloggt. Bitte starte die Anwendung neu, wenn du dich erneut einloggen möchtest.';

// The focused node as a screen reader meets it, ancestors left aside.
const spoken = ({ role, name, description, invalid, tag, tabindex }) => ({ role, name, description, invalid, tag, tabindex });
const region = (name) => ({ role: 'region', name, description: '', invalid: 'false', tag: 'section', tabindex: '-1' });
const keyField = (description) => ({
  role: 'textbox',
  name: 'API-Key',
  description,
  invalid: description ? 'true' : 'false',
  tag: 'input',
  tabindex: null,
});

// Marks the element that has the focus now as one the focus has stood on: a screen reader has
// read it, and keeps what it read for the element's whole life.
const markFocused = (page) =>
  page.evaluate(() => {
    document.activeElement.__kzvMet = true;
  });

// The element that has the focus shows nothing of it: in both colour schemes the window looks
// the same once the focus has left it. The pictures of the window with the focus go to
// tests/artifacts/ (`shot`-light, `shot`-dark); the focus is where it was afterwards.
async function showsNoFocus(page, shot) {
  const target = await page.evaluateHandle(() => document.activeElement);
  const settled = () => page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    await settled();
    const focused = await readFile(await screenshot(page, `${shot}-${colorScheme}`));
    await target.evaluate((e) => e.blur());
    await settled();
    const unfocused = await page.screenshot();
    await target.evaluate((e) => e.focus({ preventScroll: true }));
    assert.ok(focused.equals(unfocused), `the focus shows on "${shot}" (${colorScheme})`);
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await target.dispose();
}
const slug = (name) =>
  name.toLowerCase().replace(/[äöü]/g, (c) => ({ ä: 'ae', ö: 'oe', ü: 'ue' })[c]).replace(/[^a-z0-9]+/g, '-');

describe('what a screen reader is told', () => {
  let standIns;
  before(async () => {
    standIns = await startStandIns();
  });
  after(async () => {
    await standIns?.stop();
  });

  test('every page change puts the focus on the new page: its region named by its heading, or the sign-out card with its message', async () => {
    // Two pages of persons, each held back a little: the rebuild moves through many polls.
    await standIns.content.control('POST', 'persons/seed', { count: 1000 });
    await standIns.content.control('POST', 'slow', { method: 'GET', path: '/items/person', ms: 400, count: null });
    const app = await openSignedIn(standIns, { pathname: '/e2e-start' });
    try {
      const { page, harness } = app;
      await recordNews(page);
      await page.goto(harness.assetOrigin + '/');
      const ax = await axOf(page);
      const focusedNow = async () => spoken(await ax.focused());
      const untilFocused = (want, what) => until(focusedNow, (f) => JSON.stringify(f) === JSON.stringify(want), what, 30000);

      // While the rebuild's modal makes the page behind it inert, the news region stays live.
      await page.locator('[data-zeq-modal]').waitFor({ timeout: 30000 });
      assert.equal(await page.evaluate(() => document.querySelector('[data-kzv-news]').closest('[inert]')), null);
      // The modal's bar, from its start to the modal's end: its figure and the text that names it.
      await page.evaluate(() => {
        const seen = (window.__kzvBar = []);
        const note = () => {
          const bar = document.querySelector('[data-zeq-modal] [role="progressbar"]');
          if (!bar) return;
          const entry = {
            now: bar.getAttribute('aria-valuenow'),
            min: bar.getAttribute('aria-valuemin'),
            max: bar.getAttribute('aria-valuemax'),
            name: document.getElementById(bar.getAttribute('aria-labelledby'))?.textContent.trim() ?? null,
          };
          const last = seen.at(-1);
          if (!last || last.now !== entry.now || last.name !== entry.name) seen.push(entry);
        };
        new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
        note();
      });
      // The focus, which has nowhere else to be, stands on the modal's card, named by its text.
      const modalCard = await until(focusedNow, (f) => f.role === 'region', 'the modal\'s card has the focus', 30000);
      assert.match(modalCard.name, /^Aktualisiere Datenbank\.\.\. \(\d+%\)$/);
      assert.deepEqual({ ...modalCard, name: '' }, region(''));
      assert.equal(await page.evaluate(() => document.activeElement.closest('[data-zeq-modal]') !== null), true);
      const bar = await until(() => ax.of('[data-zeq-modal] [role="progressbar"]'), (b) => b !== null, 'the bar shows', 60000);
      assert.equal(bar.role, 'progressbar');
      assert.match(bar.name, /^Aktualisiere Datenbank\.\.\. \(\d+%\)$/);
      await screenshot(page, 'announce-rebuild-modal');

      // Arriving at home after the rebuild.
      await page.getByRole('heading', { name: 'Kelvaro' }).waitFor({ timeout: 120000 });
      await untilFocused(region('Kelvaro'), 'the home page has the focus after the rebuild');
      await showsNoFocus(page, 'announce-home-region');
      // The bar followed the rebuild: its figure is the modal's, whole, rising, inside 0 to 100.
      const figures = await page.evaluate(() => window.__kzvBar.slice());
      assert.ok(new Set(figures.map((f) => f.now)).size >= 2, `the bar's figure moved: ${JSON.stringify(figures)}`);
      for (const f of figures) {
        assert.deepEqual([f.min, f.max], ['0', '100']);
        assert.equal(f.name, `Aktualisiere Datenbank... (${f.now}%)`, `the figure is the modal's: ${JSON.stringify(f)}`);
      }
      const nows = figures.map((f) => Number(f.now));
      assert.deepEqual(nows, [...nows].sort((a, b) => a - b), `rising: ${nows}`);
      assert.ok(nows[0] >= 0 && nows.at(-1) <= 100, `inside the bar's range: ${nows}`);
      const rebuild = (await news(page)).filter((n) => n.text.startsWith('Aktualisiere Datenbank...'));
      assert.ok(rebuild.length >= 2, `the rebuild told its progress: ${JSON.stringify(await news(page))}`);
      assert.deepEqual(rebuild.filter((n) => !n.stood || n.live !== 'polite'), [], 'from a polite region that stood before');
      const steps = rebuild.map((n) => Number(/\((\d+)%\)$/.exec(n.text)?.[1]));
      assert.deepEqual(steps.filter((s) => !Number.isInteger(s) || s % 10 !== 0), [], `at steps of ten: ${steps}`);
      assert.deepEqual(steps, [...new Set(steps)].sort((a, b) => a - b), `each step once, upwards: ${steps}`);
      assert.equal(steps[0], 0);
      // The router's own announcer stays.
      assert.equal(await page.locator('#svelte-announcer[aria-live="assertive"]').count(), 1);

      // Each page by its link, by keys, and back by "Zurück"; the explorer also by its "zurück".
      const pages = [
        ['TSV zu KZV Konverter', 'Zurück'],
        ['Importer', 'Zurück'],
        ['Datenbank Explorer', 'Zurück'],
        ['Datenbank Explorer', 'zurück'],
      ];
      for (const [name, back] of pages) {
        await page.getByRole('link', { name, exact: true }).focus();
        await page.keyboard.press('Enter');
        await untilFocused(region(name), `"${name}" has the focus after its link`);
        if (back === 'Zurück') await showsNoFocus(page, `announce-${slug(name)}-region`);
        // The region is no Tab stop: Tab goes on to the page's first control.
        await page.getByRole('link', { name: back, exact: true }).focus();
        await page.keyboard.press('Enter');
        await untilFocused(region('Kelvaro'), `the home page has the focus after "${back}" on "${name}"`);
      }

      // "Ausloggen" from the menu: the card named "Ausgeloggt" and described by its message.
      await page.locator('nav button', { hasText: 'Allgemein' }).click();
      await page.getByRole('button', { name: 'Ausloggen' }).click();
      const card = await until(
        () => ax.focused(),
        (f) => f.name === 'Ausgeloggt',
        'the sign-out card has the focus',
        20000,
      );
      assert.deepEqual(
        [card.role, card.name, card.description, card.tabindex],
        ['region', 'Ausgeloggt', LOGOUT_TEXT, '-1'],
      );
      await screenshot(page, 'announce-logout');
      await ax.close();
    } finally {
      await standIns.content.control('DELETE', 'faults');
      await app.close();
    }
  });

  for (const [version, pathname, name] of [
    ['9.9.9', '/update-available', 'Update verfügbar'],
    ['', '/cant-check-updates', 'Updates können nicht geprüft werden'],
  ]) {
    test(`the gate's move to ${pathname} puts the focus on "${name}"`, async () => {
      const app = await openSignedOut(standIns, { pathname: '/', version });
      try {
        const { page } = app;
        const ax = await axOf(page);
        await until(async () => spoken(await ax.focused()), (f) => f.name === name, `"${name}" has the focus`, 20000);
        assert.deepEqual(spoken(await ax.focused()), region(name));
        await showsNoFocus(page, `announce-${slug(name)}-region`);
        assert.equal(new URL(page.url()).pathname, pathname);
        await ax.close();
      } finally {
        await app.close();
      }
    });
  }

  test('signing in: the refusals are the key field\'s description, and the question is named by itself and described by the account', async () => {
    const app = await openSignedOut(standIns, { pathname: '/' });
    try {
      const { page } = app;
      const ax = await axOf(page);
      // The focused node, and whether its element had the focus before the last `markFocused`.
      const focusedNow = async () => ({ ...spoken(await ax.focused()), focusedBefore: await page.evaluate(() => document.activeElement.__kzvMet === true) });
      const field = page.getByLabel('API-Key');
      await field.waitFor({ timeout: 20000 });
      await until(focusedNow, (f) => f.name === 'API-Key', 'the key field has the focus at start');
      assert.deepEqual(await focusedNow(), { ...keyField(''), focusedBefore: false });
      await page.evaluate(traceFocus);

      // No key, by the button and (the same refusal again) by Return: the focus goes to the
      // field, which says why. It is each time a field the focus has not stood on before: a screen
      // reader tells nothing when the focus stays on the element it read, or comes back to it.
      for (const by of ['button', 'Return']) {
        await markFocused(page);
        if (by === 'button') await page.getByRole('button', { name: 'Einloggen', exact: true }).click();
        else await page.keyboard.press('Enter');
        await until(focusedNow, (f) => f.description !== '' && f.focusedBefore === false, `the refusal on a new field (${by})`, 5000);
        assert.deepEqual(await focusedNow(), { ...keyField('Bitte gib einen API-Key ein'), focusedBefore: false });
        // The alert line stays what it was.
        assert.equal(await page.getByRole('alert').textContent(), 'Bitte gib einen API-Key ein');
      }
      await markFocused(page);

      // A wrong key by Return, answered at once and (the field's view gone meanwhile) late. The
      // late answer is held back long enough for the loading view to be read between two polls
      // of the accessibility tree, which take a while each on a busy machine.
      for (const ms of [0, 2500]) {
        if (ms) await standIns.content.control('POST', 'slow', { path: '/users/me', ms });
        await field.fill(`falscher-key-${ms}`);
        await field.press('Enter');
        if (ms) {
          // Meanwhile the loading view holds the focus, as a progress bar named by the card: a
          // widget that keeps a screen reader in its focus mode, unlike a mere text.
          const loading = await until(focusedNow, (f) => f.tag === 'div', 'the loading view has the focus', 5000);
          assert.deepEqual([loading.role, loading.name], ['progressbar', 'Einloggen']);
        }
        await page.getByRole('alert').filter({ hasText: 'Ungültiger API-Key' }).waitFor();
        await until(
          focusedNow,
          (f) => f.description === 'Ungültiger API-Key' && f.focusedBefore === false,
          `the refusal on a new field (${ms} ms)`,
          5000,
        );
        assert.deepEqual(await focusedNow(), { ...keyField('Ungültiger API-Key'), focusedBefore: false });
        if (!ms) {
          // Pictures of the refusal once the key view stands still again.
          await until(() => page.evaluate(() => document.getAnimations().length), (n) => n === 0, 'the views stand still', 5000);
          for (const scheme of ['light', 'dark']) {
            await page.emulateMedia({ colorScheme: scheme });
            await screenshot(page, `announce-login-refused-${scheme}`);
          }
          await page.emulateMedia({ colorScheme: 'light' });
        }
        // What is typed next goes into the field: the focus stayed in it.
        await page.keyboard.type('x');
        assert.equal(await field.inputValue(), `falscher-key-${ms}x`, `the next letter lands in the field (${ms} ms)`);
        await markFocused(page);
      }
      const trace = await page.evaluate(focusTrace);
      assert.deepEqual(trace.filter((p) => p === 'body'), [], `the focus never fell to the page: ${trace.join(' > ')}`);

      // The right key: the question takes the focus on "Nein, zurück", inside a group named by
      // the question and described by the account.
      await field.fill(TEST_KEYS.anna);
      await field.press('Enter');
      const safe = await until(() => ax.focused(), (f) => f.name === 'Nein, zurück', 'the question has the focus', 10000);
      assert.equal(safe.role, 'button');
      const group = safe.ancestors.find((a) => a.role === 'group');
      assert.deepEqual(group, { role: 'group', name: 'Ist das korrekt?', description: 'Anna Redaktion', invalid: 'false', focused: false });
      // Each answer says the question and the account itself: a screen reader reads no group
      // around a control when the element the focus came from is gone, as the key view's is.
      const answer = (name) => ({ role: 'button', name, description: 'Ist das korrekt? Anna Redaktion', invalid: 'false', tag: 'button', tabindex: null });
      assert.deepEqual(spoken(safe), answer('Nein, zurück'));
      await screenshot(page, 'announce-login-question');
      await page.keyboard.press('Tab');
      await until(async () => spoken(await ax.focused()), (f) => f.name === 'Ja, einloggen', 'Tab goes on to "Ja, einloggen"', 5000);
      assert.deepEqual(spoken(await ax.focused()), answer('Ja, einloggen'));
      await page.keyboard.press('Shift+Tab');
      await until(async () => spoken(await ax.focused()), (f) => f.name === 'Nein, zurück', 'Shift+Tab goes back to "Nein, zurück"', 5000);

      // Back to the key: no refusal left on the field.
      await page.keyboard.press('Enter');
      await until(focusedNow, (f) => f.name === 'API-Key', 'the key field has the focus again', 5000);
      assert.deepEqual(await focusedNow(), { ...keyField(''), focusedBefore: false });
      await ax.close();
    } finally {
      await standIns.content.control('DELETE', 'faults');
      await app.close();
    }
  });

  test('a key sent again at once after a refusal: the loading view takes the focus again', async () => {
    const app = await openSignedOut(standIns, { pathname: '/' });
    try {
      const { page } = app;
      const ax = await axOf(page);
      const field = page.getByLabel('API-Key');
      await field.waitFor({ timeout: 20000 });
      // A refusal answered at once leaves the loading view sliding away for a moment; a key sent
      // again meanwhile brings that same view back, and it must take the focus as a new one does.
      // Each refusal brings a new key field: this one's is the first field not marked before.
      const refused = () =>
        page.waitForFunction(() => document.activeElement?.tagName === 'INPUT' && document.activeElement.__kzvSent !== true);
      for (let i = 0; i < 3; i++) {
        await field.fill(`falscher-key-${i}`);
        await page.evaluate(() => (document.activeElement.__kzvSent = true));
        await field.press('Enter');
        await refused();
        await standIns.content.control('POST', 'slow', { path: '/users/me', ms: 2500 });
        await page.keyboard.type('x');
        await page.keyboard.press('Enter');
        const loading = await until(() => ax.focused(), (f) => f.role === 'progressbar', `the loading view has the focus (${i})`, 2000);
        assert.deepEqual([loading.role, loading.name], ['progressbar', 'Einloggen']);
        await until(() => ax.focused(), (f) => f.name === 'API-Key' && f.description === 'Ungültiger API-Key', `the key field has the focus again (${i})`, 5000);
      }
      await ax.close();
    } finally {
      await standIns.content.control('DELETE', 'faults');
      await app.close();
    }
  });
});
