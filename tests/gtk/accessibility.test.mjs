// The GTK program as assistive technology meets it, read over AT-SPI (lib/atspi.mjs): the
// application calls itself "VeltraneDB Kelvaro", whichever binary runs (here kzv-local), while
// its window's class stays the application identifier. One start of the program serves every
// test of the file (`desk`, `a11y`); a test that needs a program of its own ends this one's
// session (`desk.endSession()`) and starts another with `desk.startProgram` and `atspiOf(desk)`.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { after, before, describe } from 'node:test';
import { promisify } from 'node:util';

import { seedDemo } from './demo-data.mjs';
import { atspiOf } from './lib/atspi.mjs';
import { IDENTIFIER, startDesktop, stepper } from './lib/desktop.mjs';
import { withText } from './lib/webdriver.mjs';

describe('the GTK program over AT-SPI', () => {
  let desk, a11y;
  const step = stepper(() => desk);

  before(async () => {
    desk = await startDesktop({ prefix: 'gtk-a11y' });
    await seedDemo(desk, { seeded: 10 });
    await desk.startProgram(path.join(desk.root, 'exit-1'));
    await desk.wd.find(withText('h2', 'Einloggen'), { timeoutMs: 60000 });
    a11y = await atspiOf(desk);
  });
  after(async () => {
    await desk?.stop();
    step.report();
  });

  step('the application is "VeltraneDB Kelvaro" and its window of the identifier\'s class', async () => {
    const seen = await a11y.until((a) => a.found, 'the program is on the accessibility bus');
    assert.equal(seen.application, 'VeltraneDB Kelvaro', JSON.stringify(seen));
    assert.equal(seen.toolkit, 'gtk');
    const { stdout } = await promisify(execFile)('xprop', ['-id', desk.win, 'WM_CLASS'], { env: desk.x.env });
    assert.equal(stdout.trim(), `WM_CLASS(STRING) = "${IDENTIFIER}", "${IDENTIFIER}"`);
  });
});
