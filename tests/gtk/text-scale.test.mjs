// The GTK program under the desktop's text scale (GDK_DPI_SCALE, as text-scaling settings set
// it): WebKitGTK zooms the page by the scale, and the window opens that much larger, so the page
// keeps its 800 x 600 CSS pixels. At 1.5 the window is also maximised, restored and resized from
// its corner. Pictures in tests/artifacts/ (gtk-text-scale-*).
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe } from 'node:test';

import { seedDemo } from './demo-data.mjs';
import { SCREEN, startDesktop, stepper, until } from './lib/desktop.mjs';
import { withText } from './lib/webdriver.mjs';

describe('the GTK window under the desktop\'s text scale', () => {
  let desk, x;
  const step = stepper(() => desk);
  const wd = () => desk.wd;

  const settled = () => desk.settled();
  const viewport = () => desk.viewport();
  const near = (v, width, height) => Math.abs(v.width - width) <= 1 && Math.abs(v.height - height) <= 1;

  before(async () => {
    desk = await startDesktop({ prefix: 'gtk-text-scale' });
    x = desk.x;
    await seedDemo(desk, { seeded: 10 });
  });
  after(async () => {
    await desk?.stop();
    step.report();
  });

  // The program started at `scale`, its login page shown; its window and page as they open.
  const open = async (scale) => {
    const exit = path.join(desk.root, `exit-${scale}`);
    await desk.startProgram(exit, { GDK_DPI_SCALE: String(scale) });
    await wd().find(withText('h2', 'Einloggen'), { timeoutMs: 60000 });
    const window = await settled();
    const page = await until(viewport, (v) => near(v, 800, 600), `the page at ${scale} is 800 x 600`, 5000).catch(async () => viewport());
    return { exit, window, page };
  };
  const close = async (exit) => {
    await desk.press('//*[@data-kzv-window-button="close"]');
    assert.equal(await desk.exitCode(exit), 0);
    await desk.endSession();
  };

  for (const scale of [1, 1.25]) {
    step(`at ${scale} the window is ${800 * scale} x ${600 * scale} and the page 800 x 600`, async () => {
      const { exit, window, page } = await open(scale);
      assert.deepEqual([window.width, window.height], [800 * scale, 600 * scale]);
      assert.ok(near(page, 800, 600), JSON.stringify(page));
      await desk.shot(`login-${scale}`);
      await close(exit);
    });
  }

  step('at 1.5 the window is 1200 x 900 and the page 800 x 600; maximising, restoring and resizing follow the scale', async () => {
    const { exit, window, page } = await open(1.5);
    assert.deepEqual([window.width, window.height], [1200, 900]);
    assert.ok(near(page, 800, 600), JSON.stringify(page));
    await desk.shot('login-1.5');

    await desk.press('//*[@data-kzv-window-button="maximize"]');
    await until(viewport, (v) => near(v, SCREEN.width / 1.5, SCREEN.height / 1.5), 'the page fills the screen at 1.5');
    await desk.shot('maximised-1.5');
    await desk.press('//*[@data-kzv-window-button="maximize"]');
    await until(viewport, (v) => near(v, 800, 600), 'the page is back at 800 x 600');
    const restored = await settled();
    assert.deepEqual([restored.width, restored.height], [1200, 900]);

    // The bottom-right corner, 150 x 90 px in: the page loses 100 x 60 CSS px.
    await x.drag({ x: restored.x + restored.width - 3, y: restored.y + restored.height - 3 }, [{ x: restored.x + restored.width - 153, y: restored.y + restored.height - 93 }]);
    const smaller = await settled();
    assert.ok(Math.abs(smaller.width - 1050) <= 3 && Math.abs(smaller.height - 810) <= 3, JSON.stringify(smaller));
    await until(viewport, (v) => near(v, smaller.width / 1.5, smaller.height / 1.5), 'the page follows the window');
    await desk.shot('resized-1.5');
    await close(exit);
  });
});
