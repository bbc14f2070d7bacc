// The GTK program with real keys and a slow server, as a person who works by the keyboard meets
// it: the sign-in question takes the focus on "Nein, zurück" and gives it back to the key, and a
// long import keeps its step in progress in view while the focus stays in the list, on the run's
// notice, which AT-SPI reports as a landmark named by the notice's text, until the editor scrolls
// the list (by keys in the light scheme, by its scrollbar in the dark one).
// Pictures in tests/artifacts/ (gtk-keyboard-run-*).
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe } from 'node:test';

import { DEMO_KEY, SAMPLE_MEDIA_ID, seedDemo } from './demo-data.mjs';
import { atspiOf, focusedIs } from './lib/atspi.mjs';
import { repoRoot, startDesktop, stepper, until } from './lib/desktop.mjs';
import { containing, withText } from './lib/webdriver.mjs';
import { focusRow, runningStep } from '../lib/page-probes.mjs';
import { sixtyRoles } from '../lib/documents.mjs';

const ONGOING = 'Der Import läuft. Bitte warte, bis alle Schritte abgeschlossen sind. Schließe auf keinen Fall das Fenster.';
const { encode } = createRequire(path.join(repoRoot, 'web/package.json'))('@msgpack/msgpack');

describe('the GTK program by keys, with a slow server', () => {
  let desk, x;
  const step = stepper(() => desk);
  const wd = () => desk.wd;

  before(async () => {
    desk = await startDesktop({ prefix: 'gtk-keyboard-run' });
    x = desk.x;
    await seedDemo(desk, { seeded: 200 });
  });
  after(async () => {
    await desk?.stop();
    step.report();
  });

  const focused = () => wd().exec(focusRow);
  const tabTo = async (label, { max = 40 } = {}) => {
    for (let i = 0; i < max; i++) {
      if ((await focused())?.label === label) return;
      await x.key('Tab');
    }
    assert.fail(`${label} not reached with Tab: ${JSON.stringify(await focused())}`);
  };

  // The list's scrollbar thumb taken with the pointer and dragged up by a third of the list.
  const dragScrollbarUp = async () => {
    const bar = await wd().exec(() => {
      const list = document.querySelector('[data-kzv-importer="importing"] [role="region"]');
      const r = list.getBoundingClientRect();
      const thumb = r.top + list.clientTop + ((list.scrollTop + list.clientHeight / 2) / list.scrollHeight) * list.clientHeight;
      return { x: r.left + list.clientLeft + list.clientWidth + (list.offsetWidth - list.clientWidth - list.clientLeft * 2) / 2, y: thumb, height: r.height, view: innerWidth };
    });
    const g = await x.geometry(desk.win);
    const zoom = g.width / bar.view;
    const from = { x: g.x + bar.x * zoom, y: g.y + bar.y * zoom };
    await x.drag(from, [{ x: from.x, y: from.y - (bar.height / 3) * zoom }]);
  };

  // A plan of sixty roles and the media record's step, run by keys against writes that take
  // 150 ms each: at every look the step in progress is in view and the run's notice in the list
  // has the focus, and halfway through, with one write held, a picture shows it. Then `handBack`
  // scrolls the list as the editor would, and from there on the list stays where they left it,
  // the focus inside it: still on the notice after keys; a press on the list's scrollbar may
  // give it to the list itself.
  const followedRun = async (scheme, handBack, { pressed = false } = {}) => {
    await desk.press(containing('Importer'));
    await wd().find(containing('Ziehe eine KZV-Datei hierher'));
    const doc = sixtyRoles(SAMPLE_MEDIA_ID);
    const dropped = await desk.dropOnZone(await desk.homeFile(`Lauf-${scheme}.kzv`, encode(doc)));
    assert.equal(dropped.action, 'copy', dropped.said);
    await wd().find(containing('Die Schatzinsel / Treasure Island'));
    await tabTo('Ich habe die Daten eingepflegt UND den Eintrag gespeichert.');
    await x.key('space');
    await tabTo('Weiter');
    await x.key('Return');
    await wd().find('(//*[@data-kzv-steps]//tr)[61]');
    // "Weiter" is gone with its view: the plan has the focus, not the page.
    await until(() => wd().exec(runningStep), (s) => s.focused, 'the plan has the focus once it shows', 5000);

    // Thirty writes of 150 ms, the thirty-first held for the picture, and the rest slow again.
    const { content } = desk;
    await content.control('POST', 'slow', { method: 'POST', path: '/items/media_person', ms: 150, count: 30 });
    await content.control('POST', 'hang', { method: 'POST', path: '/items/media_person' });
    await content.control('POST', 'slow', { method: 'POST', path: '/items/media_person', ms: 150, count: null });
    await tabTo('Starten');
    await x.key('Return');
    await atspiOf(desk).then((a11y) => a11y.until(focusedIs('landmark', ONGOING), 'AT-SPI has the focus on the run\'s notice'));
    const samples = [];
    const sample = async () => {
      const s = await wd().exec(runningStep);
      if (s.index !== null) samples.push(s);
      return s;
    };
    const halfway = await until(sample, (s) => s.index === 30, 'the run reaches its held step', 60000);
    await desk.shot(`importer-run-halfway-${scheme}`);
    assert.ok(halfway.scrollTop > 0, 'the list has scrolled to follow the run');
    assert.deepEqual(samples.filter((s) => !s.inView || !s.onNotice), [], 'the running row in view, the focus on the run\'s notice in the list');

    // The editor scrolls the list back and reads: it stays where they left it for the rest of the run.
    assert.equal((await content.control('POST', 'release')).released, 1);
    await handBack();
    // WebKit scrolls the arrows' way smoothly: the list is read once it stands.
    let last = null;
    const read = await until(
      async () => ({ was: last, now: (last = await sample()) }),
      ({ was, now }) => now.scrollTop < halfway.scrollTop - 10 && was?.scrollTop === now.scrollTop,
      'the editor scrolls the list up',
    ).then(({ now }) => now);
    const later = await until(sample, (s) => s.ended || s.index >= read.index + 10, 'the run goes on', 60000);
    assert.equal(later.scrollTop, read.scrollTop, 'the list stays where the editor left it');
    assert.equal(later.inView, false, 'the running row has left the view');
    if (pressed) assert.ok(later.onNotice || later.focused, `the focus stays in the list: ${JSON.stringify(later)}`);
    else assert.equal(later.onNotice, true, 'the focus stays on the run\'s notice in the list');
    await wd().find(containing('Import erfolgreich abgeschlossen'), { timeoutMs: 60000 });
    await desk.content.control('DELETE', 'faults');
    await desk.press('//*[@aria-label="Zurück"]');
  };

  step('1 Return on "Einloggen" puts the focus on "Nein, zurück"; Return there gives it back to the key', async () => {
    await desk.startProgram(path.join(desk.root, 'exit-1'));
    await wd().find(withText('h2', 'Einloggen'));
    await until(focused, (f) => f?.label === 'API-Key', 'the key field has the focus at start');
    await x.type(DEMO_KEY);
    // The key check takes a while, as over a network: meanwhile the loading view holds the focus.
    await desk.content.control('POST', 'slow', { path: '/users/me', ms: 800 });
    await x.key('Return');
    await until(
      () => wd().exec(() => document.activeElement?.hasAttribute('data-kzv-login-loading') ?? false),
      (inLoading) => inLoading,
      'the loading view has the focus while the key is checked',
      5000,
    );
    await wd().find(containing('Ist das korrekt?'));
    await until(focused, (f) => f?.label === 'Nein, zurück', 'the question has the focus on "Nein, zurück"');
    // What a screen reader is told: the focus on that button, not on nothing.
    const a11y = await atspiOf(desk);
    await a11y.until(focusedIs('push button', 'Nein, zurück'), 'AT-SPI has the focus on "Nein, zurück"');
    await desk.shot('login-question-focused');

    await x.key('Return');
    await wd().find('//input[@type="password"]');
    await until(focused, (f) => f?.label === 'API-Key', 'the key field has the focus again');
    assert.equal(await wd().exec(() => document.activeElement.value), DEMO_KEY, 'with the key still in it');
    await a11y.until((a) => a.focused?.name === 'API-Key', 'AT-SPI has the focus in the key field');
    await wd().gone(containing('Ist das korrekt?'));
    await desk.shot('login-key-again');

    // Asked again: Tab goes on to "Ja, einloggen", and Return there signs in.
    await x.key('Return');
    await until(focused, (f) => f?.label === 'Nein, zurück', 'the question has the focus again');
    await x.key('Tab');
    await until(focused, (f) => f?.label === 'Ja, einloggen', 'Tab reaches "Ja, einloggen"');
    await x.key('Return');
    await wd().find(withText('h1', 'Kelvaro'), { timeoutMs: 120000 });
  });

  step('1a a list with faults dropped while "Zurück" has the focus puts it on "Meldungen", described by its counts', async () => {
    await desk.press(containing('TSV zu KZV Konverter'));
    await wd().find(containing('Ziehe eine TSV-Datei hierher'));
    await tabTo('Zurück');
    // Two roles whose role type and source quality no rule knows.
    const roles = [1, 2].map((i) => `Rolle ${i}\tStimme ${i}\tOriginal ${i}\tTyp ${i}\tQualität ${i}\t1`);
    const text = ['Media ID:\t4712', '', 'Benannte Rollen', 'Rolle\tDeutsche Stimme\tOriginalstimme\tRollentyp\tQuellenqualität\tEpisoden', ...roles, ''].join('\n');
    const dropped = await desk.dropOnZone(await desk.homeFile('Zwei Rollen.tsv', text));
    assert.equal(dropped.action, 'copy', dropped.said);
    const a11y = await atspiOf(desk);
    await a11y.until(focusedIs('landmark', 'Meldungen'), 'AT-SPI has the focus on "Meldungen"');
    const told = await wd().exec(() => {
      const m = document.activeElement;
      return [m.hasAttribute('data-kzv-messages'), document.getElementById(m.getAttribute('aria-describedby')).textContent];
    });
    assert.deepEqual(told, [true, '2 Warnungen, 2 Fehler']);
    await desk.shot('converter-messages-after-drop');
    await desk.press('//*[@aria-label="Zurück"]');
  });

  step('2 a long run keeps its step in progress in view, light scheme', async () => {
    await followedRun('light', () => x.key('Up', 'Up', 'Up'));
  });

  step('3 the same in the dark scheme', async () => {
    await desk.restartInDarkScheme(path.join(desk.root, 'exit-1'), path.join(desk.root, 'exit-2'));
    await followedRun('dark', dragScrollbarUp, { pressed: true });
    await desk.press('//*[@data-kzv-window-button="close"]');
    assert.equal(await desk.exitCode(path.join(desk.root, 'exit-2')), 0);
  });
});
