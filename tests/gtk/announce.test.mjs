// What a screen reader meets on the GTK program when the page changes, read over AT-SPI: a
// refused key (none, or a wrong one) leaves the focus in a key field (never on the page, at no
// frame), whose description read as the focus lands on it is the refusal; after the rebuild,
// after each link and after "Zurück" the focus stands on the new page's region, a landmark named
// by the page's heading; after "Ausloggen" on the card named "Ausgeloggt". Both colour schemes,
// with pictures of the pages with their focused regions in tests/artifacts/ (gtk-announce-*): no
// ring shows.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe } from 'node:test';

import { DEMO_KEY, seedDemo } from './demo-data.mjs';
import { atspiOf, focusedIs, followFocus } from './lib/atspi.mjs';
import { startDesktop, stepper, until } from './lib/desktop.mjs';
import { containing, withText } from './lib/webdriver.mjs';
import { focusRow, focusTrace, traceFocus } from '../lib/page-probes.mjs';

// The focused element's description as the page gives it: aria-describedby resolved to text.
function focusedDescription() {
  const e = document.activeElement;
  const ids = (e?.getAttribute('aria-describedby') ?? '').split(/\s+/).filter(Boolean);
  return ids.map((id) => document.getElementById(id)?.textContent.trim() ?? '').join(' ');
}


describe('the GTK program: the focus after a page change', () => {
  let desk, x, a11y, follow;
  const step = stepper(() => desk);
  const wd = () => desk.wd;

  before(async () => {
    desk = await startDesktop({ prefix: 'gtk-announce' });
    x = desk.x;
    await seedDemo(desk, { seeded: 200 });
  });
  after(async () => {
    await follow?.stop();
    await desk?.stop();
    step.report();
  });

  const focusedOn = (role, name) => a11y.until(focusedIs(role, name), `AT-SPI has the focus on ${role} "${name}"`, 30000);
  const tabTo = async (label) => {
    for (let i = 0; i < 20; i++) {
      if ((await wd().exec(focusRow))?.label === label) return;
      await x.key('Tab');
    }
    assert.fail(`${label} not reached with Tab`);
  };

  // Home, a page by its link and back by "Zurück", by keys; a picture of each focused region.
  const pagesByKeys = async (scheme) => {
    await focusedOn('landmark', 'Kelvaro');
    await desk.shot(`home-region-${scheme}`);
    for (const name of ['TSV zu KZV Konverter', 'Importer']) {
      await tabTo(name);
      await x.key('Return');
      await focusedOn('landmark', name);
      await desk.shot(`${name === 'Importer' ? 'importer' : 'converter'}-region-${scheme}`);
      // The back link stands before the region.
      await x.key('shift+Tab');
      assert.equal((await wd().exec(focusRow))?.label, 'Zurück');
      await x.key('Return');
      await focusedOn('landmark', 'Kelvaro');
    }
  };

  step('1 a refused key keeps the focus in the key field; the rebuild, the links and "Zurück" lead onto the pages\' regions (light)', async () => {
    await desk.startProgram(path.join(desk.root, 'exit-1'));
    await wd().find(withText('h2', 'Einloggen'));
    a11y = await atspiOf(desk);
    await focusedOn('password text', 'API-Key');
    await wd().exec(traceFocus);

    // Each refusal is heard: the last focus event a screen reader gets is a key field's, and the
    // description read from it then is the refusal. No object without a name (the page) comes
    // between, but for the field's area, which holds the focus while the new field gets ready:
    // a section, which a screen reader passes over in silence.
    follow = await followFocus(desk);
    const refusalHeard = async (refusal, what) => {
      const from = follow.mark();
      await x.key('Return');
      await wd().find(containing(refusal));
      await focusedOn('password text', 'API-Key');
      await until(() => wd().exec(focusedDescription), (d) => d === refusal, `${what}: the refusal is the field's description`);
      await until(
        () => follow.heard(),
        (h) => h?.event === 'focus' && h.role === 'password text' && h.name === 'API-Key' && h.description === refusal,
        `${what}: the refusal heard with the key field`,
      ).catch((e) => {
        e.message += `; heard meanwhile ${JSON.stringify(follow.since(from))}`;
        throw e;
      });
      const stray = follow.since(from).filter((e) => (!e.name && e.role !== 'section') || e.event === 'activate');
      assert.deepEqual(stray, [], `${what}: heard on the way`);
    };
    await refusalHeard('Bitte gib einen API-Key ein', 'no key');
    await x.type('falscher-key');
    await refusalHeard('Ungültiger API-Key', 'a wrong key');
    // The letters typed next go into the field.
    await x.type('x');
    await until(() => wd().exec(() => document.activeElement.value), (v) => v === 'falscher-keyx', 'the next letter in the field');
    const trace = await wd().exec(focusTrace);
    assert.deepEqual(trace.filter((p) => p === 'body'), [], `the focus never on the page: ${trace.join(' > ')}`);
    await desk.shot('refused-key');

    await x.key('ctrl+a');
    await x.type(DEMO_KEY);
    await x.key('Return');
    await focusedOn('push button', 'Nein, zurück');
    await x.key('Tab');
    await focusedOn('push button', 'Ja, einloggen');
    await x.key('Return');
    await wd().find(withText('h1', 'Kelvaro'), { timeoutMs: 120000 });
    await pagesByKeys('light');
  });

  step('2 the same in the dark scheme, then "Ausloggen" leads onto the card "Ausgeloggt"', async () => {
    await desk.restartInDarkScheme(path.join(desk.root, 'exit-1'), path.join(desk.root, 'exit-2'));
    a11y = await atspiOf(desk);
    await pagesByKeys('dark');
    await desk.press(withText('button', 'Allgemein'));
    await desk.press(containing('Ausloggen'));
    await a11y.until((a) => a.focused?.name === 'Ausgeloggt', 'AT-SPI has the focus on the card "Ausgeloggt"', 30000);
    await desk.shot('logout-dark');
    await desk.press('//*[@data-kzv-window-button="close"]');
    assert.equal(await desk.exitCode(path.join(desk.root, 'exit-2')), 0);
  });
});
