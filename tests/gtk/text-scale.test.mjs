// The GTK program under the desktop's text scale (GDK_DPI_SCALE, as text-scaling settings set
// it): WebKitGTK zooms the page by the scale, and the window opens that much larger, so the page
// keeps its 800 x 600 CSS pixels. At 1.5 the window is also maximised, restored and resized from
// its corner, and narrowed to 520 and 320 px, where the title bar keeps its four window buttons
// whole and folds its menu. Pictures in tests/artifacts/ (gtk-text-scale-*).
import assert from 'node:assert/strict';
import { mkdir, rm, writeFile } from 'node:fs/promises';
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

  // The title bar as laid out in the page (CSS px): each window button's box and whether the
  // point at its middle hits it, the folding entry's shape, the drag strip and the page's width.
  const titleBar = () =>
    wd().exec(() => {
      const bar = document.querySelector('header[data-zeq-over-modals]');
      const box = (e) => {
        const r = e.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      };
      return {
        view: innerWidth,
        buttons: [...bar.querySelectorAll('[data-kzv-window-button]')].map((e) => {
          const b = box(e);
          const hit = document.elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2);
          return { name: e.getAttribute('aria-label'), hit: !!hit && e.contains(hit), ...b };
        }),
        fold: bar.querySelector('[data-kzv-menu-fold]')?.dataset.kzvMenuFold ?? null,
        drag: bar.querySelector('[data-kzv-drag-region]').getBoundingClientRect().width,
      };
    });
  // The window made `width` px wide (900 high); answers its geometry and the bar once the page
  // has followed the window.
  const narrowTo = async (width) => {
    await x.xdotool('windowsize', desk.win, width, 900);
    const window = await until(settled, (g) => Math.abs(g.width - width) <= 2, `the window is ${width} px wide`);
    await until(viewport, (v) => Math.abs(v.width - window.width / 1.5) <= 1, `the page follows the ${width} px window`);
    // The bar fits itself in the frame that lays it out anew; two frames on, it shows the fit.
    await wd().execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    return { window, bar: await titleBar() };
  };
  const assertButtonsWhole = ({ window, bar }, where) => {
    assert.deepEqual(bar.buttons.map((b) => b.name), ['Miau', 'Minimieren', 'Maximieren', 'Fenster schließen'], where);
    // In screen pixels, each button lies inside the window: the web view zooms the page by the
    // text scale (the page's own width, in whole CSS px, is rounded).
    const zoom = 1.5;
    for (const b of bar.buttons) {
      assert.ok(b.hit && b.left >= -0.5 && b.right * zoom <= window.width + 0.5 && b.top >= -0.5, `${where}: ${JSON.stringify(b)} in ${JSON.stringify(window)}`);
    }
    assert.ok(bar.drag > 0, `${where}: the drag strip keeps some width: ${bar.drag}`);
  };

  step('at 1.5 a 520 px and a 320 px window keep the four window buttons whole; the menu folds and opens; light and dark', async () => {
    const gtk = path.join(desk.env.XDG_CONFIG_HOME, 'gtk-3.0');
    for (const scheme of ['light', 'dark']) {
      if (scheme === 'dark') {
        await mkdir(gtk, { recursive: true });
        await writeFile(path.join(gtk, 'settings.ini'), '[Settings]\ngtk-application-prefer-dark-theme=true\n');
      }
      const { exit } = await open(1.5);
      for (const width of scheme === 'light' ? [520, 320] : [320]) {
        const laidOut = await narrowTo(width);
        assertButtonsWhole(laidOut, `${width} px at 1.5, ${scheme}`);
        assert.notEqual(laidOut.bar.fold, null, `${width} px at 1.5: the menu folds`);
        await desk.shot(`narrow-${width}-${scheme}`);
        await desk.press('//*[@data-kzv-menu-fold]');
        await wd().find('//*[@data-kzv-menu-dropdown]//button[normalize-space(.)="Ausloggen"]');
        await desk.shot(`narrow-${width}-${scheme}-folded-open`);
        await desk.press('//*[@data-kzv-menu-fold]');
        await wd().gone('//*[@data-kzv-menu-dropdown]');
      }
      // The close button at the window's right edge takes the pointer's press.
      await close(exit);
    }
    await rm(gtk, { recursive: true, force: true });
  });
});
