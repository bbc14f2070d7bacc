// The keyboard focus of the GTK program as a screen reader follows it over AT-SPI, moved by real
// keys and a real drag: Tab goes round the page, from its last control to the title bar's first
// ("Allgemein") and with Shift+Tab back, on the home page and on the converter with a list, and
// never stops on the web view's own object; and once the window has the keyboard back, the
// control that had the focus is focused again and is what a screen reader hears last: after the
// message box of "Miau", after a list is dropped from another program, after the save dialog is
// cancelled and after it saves.
// The program runs as an editor starts it, without WebKitGTK's WebDriver: a page under
// automation keeps Tab inside itself, and would hide what the editor meets. It is signed in
// first under the driver, and then opens on the home page with the key from the keyring.
// `heard` reads both what AT-SPI marks focused (lib/atspi.mjs readAtspi) and the last focus
// event (followFocus). Pictures in tests/artifacts/ (gtk-focus-*).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFile, mkdir, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe } from 'node:test';

import { DEMO_KEY, SAMPLE_TSV, seedDemo } from './demo-data.mjs';
import { atspiOf, focusedIs, followFocus } from './lib/atspi.mjs';
import { PROGRAM, sleep, startDesktop, stepper, until, WINDOW } from './lib/desktop.mjs';
import { withText } from './lib/webdriver.mjs';

const FRAME = 'VeltraneDB Kelvaro';

describe('the keyboard focus of the GTK program, heard over AT-SPI', () => {
  let desk, x, a11y, follow, program;
  const step = stepper(() => desk);

  before(async () => {
    desk = await startDesktop({ prefix: 'gtk-focus' });
    x = desk.x;
    await seedDemo(desk, { seeded: 50 });
    await desk.startProgram(path.join(desk.root, 'exit-1'));
    const { wd } = desk;
    await wd.find(withText('h2', 'Einloggen'));
    await until(() => desk.focused(), (f) => f?.label === 'API-Key', 'the key field has the focus');
    await x.type(DEMO_KEY);
    await x.key('Return');
    await desk.press(withText('button', 'Ja, einloggen'));
    await wd.find(withText('h1', 'Kelvaro'), { timeoutMs: 120000 });
    await desk.press('//*[@data-kzv-window-button="close"]');
    assert.equal(await desk.exitCode(path.join(desk.root, 'exit-1')), 0);
    await desk.endSession();

    await startPlain();
  });
  // The program as the editor starts it, and the probes on it.
  const startPlain = async () => {
    program = spawn(PROGRAM, [], { env: desk.env, stdio: 'ignore' });
    desk.win = await x.window(WINDOW);
    a11y = await atspiOf(desk);
    await a11y.until((a) => a.found, 'the program is on the accessibility bus');
    follow = await followFocus(desk);
    // The start is over once the home page has the focus; a key pressed before (while the
    // rebuild's modal shows) would reach the title bar, which the home page then takes it from.
    await a11y.until(focusedIs('landmark', 'Kelvaro'), 'the home page has the focus', 120000);
  };
  after(async () => {
    await follow?.stop();
    program?.kill();
    await desk?.stop();
    step.report();
  });

  // Waits until the program's window has the keyboard, AT-SPI marks a named control of it focused
  // (`name`, when given) and the last focus event is that control's; answers its name.
  const heard = async (what, name) => {
    const from = follow.mark();
    let seen;
    await until(
      async () => (seen = { focused: (await a11y.read()).focused, heard: follow.heard(), active: (await x.xdotool('getactivewindow')) === desk.win }),
      (s) => s.active && s.focused?.name && s.focused.window === FRAME && (name === undefined || s.focused.name === name) &&
        s.heard?.event === 'focus' && s.heard.name === s.focused.name && s.heard.role === s.focused.role,
      `${what}: the focus ${name === undefined ? 'on a named control' : `on "${name}"`}, and heard there`,
    ).catch((e) => {
      e.message += `; heard meanwhile ${JSON.stringify(follow.since(from - 3))}`;
      throw e;
    });
    return seen.focused.name;
  };
  // `key`, and where the focus lands; no object without a name and no frame was heard on the way.
  const press = async (key, what, name) => {
    const from = follow.mark();
    await x.key(key);
    const landed = await heard(what, name);
    const stray = follow.since(from).filter((e) => !e.name || e.event === 'activate' || ['filler', 'frame'].includes(e.role));
    assert.deepEqual(stray, [], `${what}: heard on the way`);
    return landed;
  };
  // Tab until the focus is on `name` (or on a name that `name` accepts), at most `max` presses.
  const tabTo = async (name, { key = 'Tab', max = 60 } = {}) => {
    const wanted = typeof name === 'function' ? name : (n) => n === name;
    for (let i = 0; i < max; i++) {
      const at = (await a11y.read()).focused?.name;
      if (at && wanted(at)) return heard(`on "${at}"`, at);
      await x.key(key);
    }
    assert.fail(`"${name}" not reached with ${key}: ${JSON.stringify(await a11y.read())}`);
  };
  // From "Allgemein" once round the page with Tab, and back with Shift+Tab: every press lands on a
  // named control, Tab from the last goes to "Allgemein" and Shift+Tab from there to the last.
  const goesRound = async (where) => {
    await tabTo('Allgemein');
    const round = [];
    for (let i = 0; i < 80; i++) {
      const name = await press('Tab', `${where}: Tab ${i + 1} from "Allgemein"`);
      if (name === 'Allgemein') break;
      round.push(name);
    }
    assert.ok(round.length >= 5 && round.length < 80, `${where}: ${JSON.stringify(round)}`);
    await press('shift+Tab', `${where}: Shift+Tab from "Allgemein"`, round.at(-1));
    await press('Tab', `${where}: Tab from the last control`, 'Allgemein');
    const back = [];
    for (let i = 0; i < round.length; i++) back.push(await press('shift+Tab', `${where}: Shift+Tab ${i + 1}`));
    assert.deepEqual(back, [...round].reverse(), where);
    await press('shift+Tab', `${where}: Shift+Tab to the first control`, 'Allgemein');
    return round;
  };

  step('1 on the home page Tab goes round every control, and from the last to "Allgemein" and back', async () => {
    const round = await goesRound('home');
    assert.ok(round.includes('TSV zu KZV Konverter'), JSON.stringify(round));
    await desk.shot('home-shift-tab-to-allgemein', { page: false });
  });

  step('2 after the message box of "Miau" the focus is back on "Miau", and Tab goes on from there', async () => {
    await miauReturns('miau-after-message-box');
  });

  // The message box of "Miau" opened and closed by keys; the focus is back on "Miau" with its
  // ring (pictured as `picture`), and Tab goes on to the control after it.
  const miauReturns = async (picture) => {
    await tabTo('Miau');
    const next = await press('Tab', 'the control after "Miau"');
    await press('shift+Tab', 'back on "Miau"', 'Miau');
    await x.key('Return');
    const box = await x.window('car$');
    await until(() => x.xdotool('getactivewindow'), (w) => w === box, 'the message box has the focus');
    await x.key('Return');
    await until(() => x.windows('car$'), (w) => w.length === 0, 'the message box closes');
    await heard('after the message box', 'Miau');
    await desk.shot(picture, { page: false });
    await press('Tab', 'Tab after the message box', next);
  };

  step('3 after a list is dropped from another program the focus is back on the control that had it', async () => {
    await tabTo('TSV zu KZV Konverter');
    await x.key('Return');
    // Where the editor left the focus: a control that the list, once read, leaves standing (the
    // converter draws its own part of the page anew, its "Zurück" among it).
    await tabTo('Allgemein');
    const list = path.join(desk.root, 'home', 'Die Schatzinsel.tsv');
    await copyFile(SAMPLE_TSV, list);
    // The drop zone fills the middle of the converter's page.
    const g = await x.geometry(desk.win);
    const dropped = await desk.drag(list, { x: g.x + g.width / 2, y: g.y + g.height / 2 });
    assert.equal(dropped.action, 'copy', dropped.said);
    await heard('after the drop', 'Allgemein');
    await desk.shot('converter-after-drop', { page: false });
  });

  step('4 on the converter with a list Tab goes from the last control to "Allgemein" and back', async () => {
    const round = await goesRound('converter');
    assert.ok(round.includes('Als KZV-Datei speichern'), `the list is shown: ${JSON.stringify(round)}`);
  });

  step('4a with the person search open Tab goes round the title bar and the search alone, and the search gives the focus back', async () => {
    const opener = await tabTo((n) => n.startsWith('Person verlinken'), { max: 80 });
    await x.key('Return');
    await heard('the search opens', 'Suche');
    const round = await goesRound('person search');
    for (const behind of ['Zurück', 'Als KZV-Datei speichern', opener]) assert.ok(!round.includes(behind), `${behind} behind the search: ${JSON.stringify(round)}`);
    // Its close button: the "Schließen" after the title bar's window buttons.
    const close = round.lastIndexOf('Schließen');
    assert.ok(close > round.indexOf('Maximieren') + 1, JSON.stringify(round));
    await tabTo('Allgemein');
    for (let i = 0; i < close; i++) await x.key('Tab');
    await press('Tab', 'the search\'s close button', 'Schließen');
    await x.key('Return');
    await heard('the search closed', opener);
  });

  // "Als KZV-Datei speichern" pressed by key; `answer` handles the chooser; the focus is back on
  // the button once the chooser has closed.
  const saveBy = async (what, answer) => {
    await tabTo('Als KZV-Datei speichern', { key: 'shift+Tab', max: 100 });
    const shown = await x.windows('.');
    await x.key('Return');
    const chooser = await until(async () => (await x.windows('.')).find((id) => !shown.includes(id)), Boolean, 'the file chooser opens');
    await until(() => x.xdotool('getactivewindow'), (w) => w === chooser, 'the chooser has the focus');
    await answer();
    await until(() => x.windows('.'), (ids) => !ids.includes(chooser), 'the chooser closes');
    await heard(`after the chooser was ${what}`, 'Als KZV-Datei speichern');
  };

  step('5 after the save dialog is cancelled the focus is back on "Als KZV-Datei speichern"', async () => {
    await saveBy('cancelled', () => x.key('Escape'));
    await desk.shot('save-button-after-cancel', { page: false });
  });

  step('6 after the save dialog saves the focus is back on "Als KZV-Datei speichern"', async () => {
    const saved = path.join(desk.root, 'home', 'Listen', 'Die Schatzinsel.kzv');
    await mkdir(path.dirname(saved));
    await saveBy('saved', async () => {
      // As in the road test: the chooser drops keys until it has read its folder, which nothing
      // outside it shows.
      await sleep(500);
      await x.key('ctrl+a');
      await x.type(saved);
      await x.key('Return');
    });
    assert.ok((await stat(saved)).size > 0);
    await desk.shot('save-button-after-save', { page: false });
  });

  step('7 in the dark colour scheme: Tab goes round the home page, and "Miau" has the focus and its ring after the message box', async () => {
    await follow.stop();
    const ended = new Promise((r) => program.once('exit', r));
    program.kill();
    await ended;
    const gtk = path.join(desk.env.XDG_CONFIG_HOME, 'gtk-3.0');
    await mkdir(gtk, { recursive: true });
    await writeFile(path.join(gtk, 'settings.ini'), '[Settings]\ngtk-application-prefer-dark-theme=true\n');
    await startPlain();
    await tabTo('TSV zu KZV Konverter', { max: 80 });
    await goesRound('home, dark');
    await miauReturns('miau-after-message-box-dark');
  });
});
