// The GTK program's window as a new editor meets it at its default 800 x 600 size, with a real
// pointer and keyboard: the key typed right after start, focus after a refused key and after
// "Nein, zurück", resizing the frameless window from its edges, the person search that is taller
// than the window and holds the keyboard, a list with more warnings and errors than fit, the
// importer's refusal of a damaged file and its settings, the focus ring on every kind of control
// and the focus that stays in a row after linking and unlinking, a plan of 61 steps read and run
// by keys; the importer, the faults, the search and the title bar's ring again in the dark colour
// scheme. Every step leaves a picture in tests/artifacts/ (gtk-window-*).
import assert from 'node:assert/strict';
import { copyFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe } from 'node:test';

import { DEMO_KEY, SAMPLE_MEDIA_ID, SAMPLE_TSV, seedDemo } from './demo-data.mjs';
import { repoRoot, SCREEN, sleep, startDesktop, stepper, until } from './lib/desktop.mjs';
import { containing, withText } from './lib/webdriver.mjs';
import { focusPlace as probeFocus, focusRing, focusRow, linkCells, stepsList } from '../lib/page-probes.mjs';
import { sixtyRoles } from '../lib/documents.mjs';

const { encode } = createRequire(path.join(repoRoot, 'web/package.json'))('@msgpack/msgpack');

// Enough persons for a search that is cut off at 15 results.
const SEEDED = 300;
const TITLE_BAR = 40;

describe('the GTK window as a person meets it', () => {
  let desk, x;
  const step = stepper(() => desk);
  const wd = () => desk.wd;
  const keyField = { tag: 'input', type: 'password', label: 'API-Key', text: '' };

  const settled = () => desk.settled();
  const viewport = () => desk.viewport();

  before(async () => {
    desk = await startDesktop({ prefix: 'gtk-window' });
    x = desk.x;
    await seedDemo(desk, { seeded: SEEDED });
  });
  after(async () => {
    await desk?.stop();
    step.report();
  });

  step('1 the key field has focus at start, after a refused key and after "Nein, zurück"', async () => {
    await desk.startProgram(path.join(desk.root, 'exit-1'));
    await wd().find(withText('h2', 'Einloggen'));
    await until(() => desk.focused(), (f) => f?.label === 'API-Key', 'the key field has focus at start');
    await desk.shot('login-focused');

    // Typed right after start, without a click anywhere.
    await x.type('kein-gueltiger-key');
    await x.key('Return');
    await wd().find(containing('Ungültiger API-Key'));
    await until(() => desk.focused(), (f) => f?.label === 'API-Key', 'the key field has focus after a refused key');
    assert.deepEqual(await desk.focused(), keyField);

    await x.key('ctrl+a');
    await x.type(DEMO_KEY);
    await x.key('Return');
    await wd().find(withText('button', 'Nein, zurück'));
    await desk.press(withText('button', 'Nein, zurück'));
    await wd().find('//input[@type="password"]');
    await until(() => desk.focused(), (f) => f?.label === 'API-Key', 'the key field has focus after "Nein, zurück"');
    assert.equal(await wd().exec(() => document.activeElement.value), DEMO_KEY);
    await x.key('Return');
    await desk.press(withText('button', 'Ja, einloggen'));
    await wd().find(withText('h1', 'Kelvaro'), { timeoutMs: 120000 });
  });

  step('2 the frameless window resizes from its edges and corners with the pointer', async () => {
    const start = await settled();
    assert.deepEqual([start.width, start.height], [800, 600]);
    // Room on the left for a drag of the left edge.
    await x.xdotool('windowmove', desk.win, 200, 150);
    const before = await until(() => x.geometry(desk.win), (g) => g.x === 200 && g.y === 150, 'the window moves');

    // The right edge by 100 px: the page is laid out anew at the new width.
    await x.drag({ x: before.x + before.width - 2, y: before.y + 300 }, [{ x: before.x + before.width + 98, y: before.y + 300 }]);
    const wider = await settled();
    assert.ok(Math.abs(wider.width - 900) <= 3 && wider.height === 600 && wider.x === 200, JSON.stringify(wider));
    await until(viewport, (v) => v.width === wider.width, 'the page follows the window');
    await desk.shot('resized-right-edge');

    // The bottom-right corner grows both sides; the left edge moves the window and grows it.
    await x.drag({ x: wider.x + wider.width - 3, y: wider.y + wider.height - 3 }, [{ x: wider.x + wider.width + 57, y: wider.y + wider.height + 47 }]);
    const corner = await settled();
    assert.ok(Math.abs(corner.width - wider.width - 60) <= 3 && Math.abs(corner.height - 650) <= 3, JSON.stringify(corner));
    await x.drag({ x: corner.x + 2, y: corner.y + 300 }, [{ x: corner.x - 98, y: corner.y + 300 }]);
    const left = await settled();
    assert.ok(Math.abs(left.x - 100) <= 3 && Math.abs(left.width - corner.width - 100) <= 3, JSON.stringify(left));
    await until(viewport, (v) => v.width === left.width && v.height === left.height, 'the page follows the window');
    await desk.shot('resized-corner-and-left-edge');

    // A drag that starts 20 px inside the edge is the page's and leaves the size alone.
    await x.drag({ x: left.x + left.width - 20, y: left.y + 300 }, [{ x: left.x + left.width + 80, y: left.y + 300 }]);
    assert.deepEqual(await settled(), left);

    // Back to the default size for the steps that follow, from the bottom-right corner.
    await x.drag({ x: left.x + left.width - 3, y: left.y + left.height - 3 }, [{ x: left.x + 797, y: left.y + 597 }]);
    await until(() => x.geometry(desk.win), (g) => g.width === 800 && g.height === 600, 'the window is back at 800 x 600');
  });

  step('3 the person search taller than the window scrolls, and focus goes in and comes back', async () => {
    await desk.press(containing('TSV zu KZV Konverter'));
    await wd().find(containing('Ziehe eine TSV-Datei hierher'));
    const list = path.join(desk.root, 'home', 'Die Schatzinsel.tsv');
    await copyFile(SAMPLE_TSV, list);
    const dropped = await desk.dropOnZone(list);
    assert.equal(dropped.action, 'copy', dropped.said);
    const opener = '(//*[@data-table="namedRoles"]//tbody/tr)[4]//button[@aria-label="Person verlinken"]';
    await wd().find(opener, { timeoutMs: 20000 });
    await desk.press(opener);
    await wd().find('//*[@data-person-search]//h2[normalize-space(.)="Person suchen"]');
    await until(() => desk.focused(), (f) => f?.tag === 'input' && f?.label === 'Suche', 'the search field has focus');

    // Typed at once into the search: a text that many persons share fills the list to its cut-off.
    await x.key('ctrl+a');
    await x.type('e');
    await wd().find(containing('Ergebnisse werden auf 15 begrenzt.'));
    const layout = () =>
      wd().exec(() => {
        const box = (q) => document.querySelector(q)?.getBoundingClientRect().toJSON();
        // The part of the modal that scrolls: the element whose content is taller than it is.
        const scroller = [...document.querySelectorAll('[data-zeq-modal] *')].find((e) => e.scrollHeight > e.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(e).overflowY) && !e.closest('[data-person-search]'));
        return {
          heading: box('[data-person-search] h2'),
          close: box('[data-zeq-modal] button[aria-label="Schließen"]'),
          scrolls: Boolean(scroller),
          scrollTop: scroller?.scrollTop ?? null,
        };
      });
    const open = await layout();
    // Taller than the window, the search scrolls, and its heading starts below the title bar.
    assert.ok(open.scrolls, `the search scrolls: ${JSON.stringify(open)}`);
    assert.ok(open.heading.top >= TITLE_BAR && open.close.top >= TITLE_BAR, JSON.stringify(open));
    await desk.shot('person-search-15-open');

    // Down to the end with the wheel over the dimmed layer beside the card, then back up to the
    // close button.
    const g = await x.geometry(desk.win);
    await x.move(g.x + 100, g.y + 300);
    for (let i = 0; i < 15; i++) await x.xdotool('click', '5');
    await sleep(300);
    const down = await layout();
    assert.ok(down.scrollTop > 0 && down.close.top < TITLE_BAR, `scrolled down, the close button is out of view: ${JSON.stringify(down)}`);
    await desk.shot('person-search-15-scrolled');
    const close = await wd().find('//*[@data-zeq-modal]//button[@aria-label="Schließen"]');
    const point = await desk.pointOf(close);
    const reached = await layout();
    assert.ok(reached.close.top >= TITLE_BAR, `the close button is below the title bar: ${JSON.stringify(reached.close)}`);
    await desk.shot('person-search-close-in-view');
    await x.click(point.x, point.y);
    await wd().gone('//*[@data-person-search]');
    await wd().gone(containing('Beende Linker...'));
    await until(() => desk.focused(), (f) => f?.label === 'Person verlinken', 'focus is back on the button that opened the search');
  });

  const focusPlace = () => wd().exec(probeFocus);
  const walk = async (key, times) => {
    const places = [];
    for (let i = 0; i < times; i++) {
      await x.key(key);
      places.push(await focusPlace());
    }
    return places;
  };
  const links = () => wd().exec(linkCells);
  // With the person search open, 30 Tab and 15 Shift+Tab presses go round its controls and the
  // title bar's and never reach the page behind it.
  const tabStaysInSearch = async () => {
    const forward = await walk('Tab', 30);
    const backward = await walk('shift+Tab', 15);
    for (const places of [forward, backward]) {
      assert.deepEqual(places.filter((p) => p.where === 'behind'), [], JSON.stringify(places));
      assert.ok(places.some((p) => p.where === 'modal' && p.name === 'Schließen'), JSON.stringify(places));
      assert.ok(places.some((p) => p.where === 'title bar'), JSON.stringify(places));
    }
  };

  step('4 the person search holds the keyboard: Tab stays in it and the title bar, and no key reaches the links behind', async () => {
    const before = await links();
    assert.ok(before.some((l) => l.startsWith('Verlinken mit')), JSON.stringify(before));
    // Opened from the keyboard, on the button that the last search gave the focus back to.
    await x.key('Return');
    await wd().find('//*[@data-person-search]//h2[normalize-space(.)="Person suchen"]');
    await until(() => desk.focused(), (f) => f?.label === 'Suche', 'the search field has focus');

    await tabStaysInSearch();

    // A text that nobody's name holds leaves the field as the search's last control. Tab from
    // there went to the page behind before; Return and space there now change nothing.
    await wd().find('//*[@data-zeq-modal]//input');
    while ((await desk.focused())?.label !== 'Suche') await x.key('Tab');
    await x.key('ctrl+a');
    await x.type('zzzz');
    await wd().find(containing('Keine Ergebnisse gefunden.'));
    await x.key('Tab');
    assert.notEqual((await focusPlace()).where, 'behind');
    await x.key('Return');
    await x.key('space');
    await wd().find('//*[@data-person-search]');
    assert.deepEqual(await links(), before);

    // The title bar's buttons take the focus, with their ring, over the dimmed page.
    while ((await focusPlace()).where !== 'title bar') await x.key('Tab');
    await desk.shot('person-search-title-bar-focused');

    // Closed from the keyboard; the focus is back on the row's button and the page takes keys.
    while ((await desk.focused())?.label !== 'Schließen' || (await focusPlace()).where !== 'modal') await x.key('Tab');
    await x.key('Return');
    await wd().gone('//*[@data-zeq-modal]');
    await until(() => desk.focused(), (f) => f?.label === 'Person verlinken', 'focus is back on the button that opened the search');
    assert.equal(await wd().exec(() => document.querySelectorAll('[inert]').length), 0);
    assert.deepEqual(await links(), before);
  });

  // The ring of the focused control: ours or the kit's, 2 px or more, and not cut off.
  const ringShows = async (what) => {
    const ring = await wd().exec(focusRing);
    assert.ok(ring?.ring && ring.width >= 2 && ring.inside, `${what}: ${JSON.stringify(ring)}`);
    return ring;
  };
  // Tab (or `key`) until the focused control's label is `label`, at most `max` presses.
  const tabTo = async (label, { key = 'Tab', max = 40 } = {}) => {
    for (let i = 0; i < max; i++) {
      if ((await wd().exec(focusRow))?.label === label) return i;
      await x.key(key);
    }
    assert.fail(`${label} not reached with ${key}: ${JSON.stringify(await wd().exec(focusRow))}`);
  };

  step('4a linking from the search and unlinking by keys keep the focus in the row; a table link shows its ring', async () => {
    // The focus is on the fourth role's "Person verlinken", where the last search gave it back.
    assert.deepEqual(await wd().exec(focusRow), { label: 'Person verlinken', table: 'namedRoles', row: 3 });
    await x.key('Return');
    await wd().find('//*[@data-person-search]//h2[normalize-space(.)="Person suchen"]');
    await until(() => desk.focused(), (f) => f?.label === 'Suche', 'the search field has focus');
    await x.key('ctrl+a');
    await x.type('Johanna Becker');
    // Lowest ids first: the first result, and the first "Verlinken" that Tab reaches, is #21.
    // Keys typed before the search has opened its database search nothing; a further key in the
    // field searches what it holds.
    const first = () => wd().exec(() => document.querySelector('[data-person-row]')?.dataset.personRow);
    await until(async () => (await first()) ?? (await x.key('End'), null), (id) => id === '21', 'Johanna Becker found first');
    await tabTo('Verlinken');
    await x.key('Return');
    await wd().gone('//*[@data-zeq-modal]');
    await until(() => wd().exec(focusRow), (f) => f?.label === 'Verlinkung entfernen', 'the focus on the linked row');
    assert.deepEqual(await wd().exec(focusRow), { label: 'Verlinkung entfernen', table: 'namedRoles', row: 3 });
    await ringShows('the linked row\'s button');

    // The person link just before it, in the same cell.
    await x.key('shift+Tab');
    assert.deepEqual(await wd().exec(focusRow), { label: '#21 (Johanna Becker)', table: 'namedRoles', row: 3 });
    assert.equal((await ringShows('the table link')).ring, 'outline');
    await desk.shot('table-link-focused');

    await x.key('Tab');
    await x.key('Return');
    await until(() => wd().exec(focusRow), (f) => f?.label === 'Person verlinken', 'the focus on the unlinked row');
    assert.deepEqual(await wd().exec(focusRow), { label: 'Person verlinken', table: 'namedRoles', row: 3 });
    await desk.shot('unlinked-row-focused');
    // The next Tab carries on in the next row, not at the title bar.
    await x.key('Tab');
    assert.deepEqual(await wd().exec(focusRow), { label: 'Person verlinken', table: 'namedRoles', row: 4 });
  });

  // Whether the pointer at the middle of what `xpath` finds would hit it.
  const hits = (xpath) =>
    wd().exec((q) => {
      const e = document.evaluate(q, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      const r = e.getBoundingClientRect();
      const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
      return Boolean(hit && (hit === e || e.contains(hit)));
    }, xpath);
  // The wheel, over the box that scrolls it, brings what `xpath` finds where the pointer hits it.
  const wheelIntoView = async (xpath) => {
    await desk.pointOf(await wd().find(xpath));
    return hits(xpath);
  };
  // The share of the configurator's column that its tables' scrolling area has.
  const tablesShare = () =>
    wd().exec(() => {
      const column = document.querySelector('[data-configurator]').getBoundingClientRect();
      let area = document.querySelector('[data-table="namedRoles"]').parentElement;
      while (!/auto|scroll/.test(getComputedStyle(area).overflowY)) area = area.parentElement;
      // Layout rounds to a fraction of a pixel.
      return (area.getBoundingClientRect().height + 0.5) / column.height;
    });
  const lastRowButton = '(//*[@data-table="namedRoles"]//tbody/tr)[last()]//button[@aria-label="Person verlinken"]';

  // Forty roles, each with a role type and a source quality of its own that no rule knows, dropped
  // on the converter from the home page; every message and the last row's button are brought
  // into view with the wheel, and that button opens the search. Pictures end in `suffix`.
  const fortyFaults = async (suffix) => {
    await desk.press(containing('TSV zu KZV Konverter'));
    await wd().find(containing('Ziehe eine TSV-Datei hierher'));
    const roles = Array.from({ length: 40 }, (_, i) => `Rolle ${i + 1}\tStimme ${i + 1}\tOriginal ${i + 1}\tTyp ${i + 1}\tQualität ${i + 1}\t1`);
    const text = ['Media ID:\t4712', '', 'Benannte Rollen', 'Rolle\tDeutsche Stimme\tOriginalstimme\tRollentyp\tQuellenqualität\tEpisoden', ...roles, '', 'Ensemble', 'Deutsche Stimme\tEpisoden\tQuellenqualität\tHinweis', '', 'Mitwirkende', 'Tätigkeit\tPerson\tEpisoden\tQuellenqualität\tHinweis', ''].join('\n');
    const list = await desk.homeFile('Vierzig Rollen.tsv', text);
    const dropped = await desk.dropOnZone(list);
    assert.equal(dropped.action, 'copy', dropped.said);
    await wd().find('//*[@data-messages="errors"]//li[normalize-space(.)="Ein Rollentyp ist ungültig: Typ 40"]', { timeoutMs: 20000 });
    await desk.shot(`converter-forty-faults${suffix}`);

    const lastWarning = '(//*[@data-messages="warnings"]/li)[last()]';
    const lastError = '(//*[@data-messages="errors"]/li)[last()]';
    assert.ok(await wheelIntoView(lastWarning), 'the last warning comes into view');
    assert.match(await wd().exec((q) => document.evaluate(q, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.textContent, lastWarning), /Qualität 40$/);
    await desk.shot(`converter-forty-faults-last-warning${suffix}`);
    assert.ok(await wheelIntoView(lastError), 'the last error comes into view');
    await desk.shot(`converter-forty-faults-last-error${suffix}`);

    // The tables keep their share of the column; the last row's button is reached and opens the search.
    assert.ok((await tablesShare()) >= 0.4, `the tables have ${await tablesShare()} of the column`);
    assert.ok(await wheelIntoView(lastRowButton), 'the last row\'s button comes into view');
    await desk.shot(`converter-forty-faults-last-row${suffix}`);
    await desk.press(lastRowButton);
    await wd().find('//*[@data-person-search]//h2[normalize-space(.)="Person suchen"]');
  };

  step('5 a list with more warnings and errors than fit: each can be read with the wheel, and the tables stay in reach', async () => {
    await desk.press('//*[@aria-label="Zurück"]');
    await fortyFaults('');
    await desk.press('//*[@data-zeq-modal]//button[@aria-label="Schließen"]');
    await wd().gone('//*[@data-zeq-modal]');

    // The messages hold only text and scroll: a Tab stop of their own, which the arrows scroll.
    const messages = () => wd().exec(() => {
      const m = document.querySelector('[data-configurator]').firstElementChild;
      return { focused: document.activeElement === m, name: m.getAttribute('aria-label'), scrollTop: m.scrollTop };
    });
    await wd().exec(() => document.querySelector('[data-configurator]').firstElementChild.scrollTo(0, 0));
    await tabTo('Meldungen', { key: 'shift+Tab', max: 150 });
    assert.deepEqual(await messages(), { focused: true, name: 'Meldungen', scrollTop: 0 });
    await ringShows('the messages');
    for (let i = 0; i < 3; i++) await x.key('Down');
    await until(messages, (m) => m.scrollTop > 0, 'the arrows scroll the messages');
    await desk.shot('converter-messages-focused');

    // A smaller window and the maximised one share the column the same way, and the wheel still
    // reaches the first warning.
    await x.xdotool('windowsize', desk.win, 640, 480);
    await until(viewport, (v) => v.width === 640 && v.height === 480, 'the page is 640 x 480');
    assert.ok((await tablesShare()) >= 0.4, `at 640 x 480 the tables have ${await tablesShare()} of the column`);
    assert.ok(await wheelIntoView('(//*[@data-messages="warnings"]/li)[1]'), 'the first warning comes back into view');
    await desk.shot('converter-forty-faults-640x480');
    await desk.press('//*[@data-kzv-window-button="maximize"]');
    await until(viewport, (v) => v.width === SCREEN.width && v.height === SCREEN.height, 'the page fills the screen');
    assert.ok((await tablesShare()) >= 0.4, `maximised, the tables have ${await tablesShare()} of the column`);
    await desk.shot('converter-forty-faults-maximised');
    await desk.press('//*[@data-kzv-window-button="maximize"]');
    await until(viewport, (v) => v.width === 640 && v.height === 480, 'the window is restored');
    await x.xdotool('windowsize', desk.win, 800, 600);
    await until(viewport, (v) => v.width === 800 && v.height === 600, 'the window is back at 800 x 600');
  });

  // An empty and a cut-off `.kzv` dragged onto the importer, opened from the home page, are each
  // refused in German, and the zone takes the next; the picture ends in `suffix`.
  const refuseDamaged = async (suffix) => {
    await desk.press(containing('Importer'));
    const whole = encode({ mediaId: SAMPLE_MEDIA_ID, namedRoles: [], ensembleRoles: [], crewRoles: [], studios: [], publishers: [], metadata: [], flags: [] });
    for (const [name, bytes, reason] of [
      ['Leer.kzv', new Uint8Array(0), 'Die Datei ist leer.'],
      ['Abgeschnitten.kzv', whole.slice(0, whole.length - 3), 'Die Datei ist unvollständig oder beschädigt.'],
    ]) {
      await wd().find(containing('Ziehe eine KZV-Datei hierher'));
      const dropped = await desk.dropOnZone(await desk.homeFile(name, bytes));
      assert.equal(dropped.action, 'copy', dropped.said);
      const notice = await wd().find(`//*[@role="status"][contains(., "${reason}")]`);
      assert.equal(
        (await wd().exec((e) => e.textContent, notice)).replace(/\s+/g, ' ').trim(),
        `Fehler Die KZV-Datei konnte nicht gelesen werden: ${reason}`,
      );
    }
    await desk.shot(`importer-cut-off-file${suffix}`);
  };

  step('6 the importer refuses an empty and a cut-off .kzv in German and takes the next file', async () => {
    await desk.press('//*[@aria-label="Zurück"]');
    await refuseDamaged('');
  });

  // The importer's settings card, with its number field, as the editor sees it in `scheme`.
  const importerSettings = async (scheme) => {
    await desk.press(containing('Importer'));
    await wd().find(containing('Ziehe eine KZV-Datei hierher'));
    const doc = { mediaId: SAMPLE_MEDIA_ID, namedRoles: [], ensembleRoles: [], crewRoles: [], studios: [], publishers: [], metadata: [], flags: [] };
    const file = await desk.homeFile('Die Schatzinsel.kzv', encode(doc));
    const dropped = await desk.dropOnZone(file);
    assert.equal(dropped.action, 'copy', dropped.said);
    await wd().find(containing('Die Schatzinsel / Treasure Island'));
    const seen = await wd().exec(() => ({
      dark: matchMedia('(prefers-color-scheme: dark)').matches,
      root: getComputedStyle(document.documentElement).colorScheme,
      field: getComputedStyle(document.querySelector('input[type=number]')).colorScheme,
    }));
    assert.deepEqual(seen, { dark: scheme === 'dark', root: scheme, field: scheme });
    await desk.shot(`importer-settings-${scheme}`);
  };

  step('7 the importer settings in the light scheme', async () => {
    await desk.press('//*[@aria-label="Zurück"]');
    await importerSettings('light');
  });

  step('7a a plan of 61 steps by keys: Tab reaches the list, the arrows move it, "Starten" puts the focus on the run\'s notice in it and End shows the last step', async () => {
    await desk.press('//*[@aria-label="Zurück"]');
    await desk.press(containing('Importer'));
    await wd().find(containing('Ziehe eine KZV-Datei hierher'));
    // Sixty roles of a person in the directory, and the media record's step.
    const doc = sixtyRoles(SAMPLE_MEDIA_ID);
    const dropped = await desk.dropOnZone(await desk.homeFile('Einundsechzig.kzv', encode(doc)));
    assert.equal(dropped.action, 'copy', dropped.said);
    await wd().find(containing('Die Schatzinsel / Treasure Island'));

    // The confirmation and "Weiter" by keys; the list then takes the focus by Tab.
    await tabTo('Ich habe die Daten eingepflegt UND den Eintrag gespeichert.');
    await x.key('space');
    await tabTo('Weiter');
    await x.key('Return');
    await wd().find('(//*[@data-kzv-steps]//tr)[61]');
    for (let i = 0; i < 20 && !(await wd().exec(stepsList)).focused; i++) await x.key('Tab');
    const plan = await wd().exec(stepsList);
    assert.deepEqual([plan.focused, plan.name, plan.rows, plan.scrolls, plan.scrollTop], [true, 'Schritte', 61, true, 0]);
    await ringShows('the list of steps');
    await desk.shot('importer-steps-focused');
    for (let i = 0; i < 3; i++) await x.key('Down');
    const down = await until(() => wd().exec(stepsList), (l) => l.scrollTop > 0, 'the arrows scroll the list');
    await x.key('Next');
    const further = await until(() => wd().exec(stepsList), (l) => l.scrollTop > down.scrollTop, 'Page Down scrolls further');
    // WebKitGTK's Home stops a little short of the top of a scrolling area; the arrow reaches it.
    await x.key('Home');
    await until(() => wd().exec(stepsList), (l) => l.scrollTop < further.scrollTop - down.scrollTop, 'Home scrolls back up');
    await x.key('Up');
    await x.key('Up');
    await until(() => wd().exec(stepsList), (l) => l.scrollTop === 0, 'the arrow reaches the top');

    await tabTo('Starten');
    await x.key('Return');
    await until(() => wd().exec(stepsList), (l) => l.onNotice, 'the run\'s notice in the list has the focus once the run starts');
    await wd().find(containing('Import erfolgreich abgeschlossen'), { timeoutMs: 60000 });
    const done = await wd().exec(stepsList);
    assert.ok(done.onNotice && done.statuses.every((st) => st === 'completed'), JSON.stringify(done));
    await x.key('End');
    await until(() => wd().exec(stepsList), (l) => l.lastInView, 'End brings the last step into view');
    await desk.shot('importer-steps-end');
  });

  step('8 in the dark scheme: the importer settings, the forty faults, the search held to the keyboard and the damaged files', async () => {
    await desk.restartInDarkScheme(path.join(desk.root, 'exit-1'), path.join(desk.root, 'exit-2'));
    // The title bar's controls at the window's corners show their ring inside the window.
    await tabTo('Allgemein');
    await ringShows('the first menu');
    await desk.shot('title-bar-menu-focused-dark');
    await tabTo('Fenster schließen');
    await ringShows('the close button');
    await desk.shot('title-bar-close-focused-dark');
    await importerSettings('dark');
    await desk.press('//*[@aria-label="Zurück"]');
    await fortyFaults('-dark');
    await until(() => desk.focused(), (f) => f?.label === 'Suche', 'the search field has focus');
    await tabStaysInSearch();
    while ((await focusPlace()).where !== 'title bar') await x.key('Tab');
    await desk.shot('person-search-title-bar-focused-dark');
    await desk.press('//*[@data-zeq-modal]//button[@aria-label="Schließen"]');
    await wd().gone('//*[@data-zeq-modal]');
    await desk.press('//*[@aria-label="Zurück"]');
    await refuseDamaged('-dark');
    await desk.press('//*[@data-kzv-window-button="close"]');
    assert.equal(await desk.exitCode(path.join(desk.root, 'exit-2')), 0);
  });
});
