// The version check on the GTK program across two starts with the same home, so that the web
// view's own disk cache is in play, against a release stand-in that answers like a static file
// host: `Last-Modified` a month old and no `Cache-Control` (which a cache may hold fresh for
// days), 304 to a matching `If-Modified-Since` and 501 to OPTIONS. The first start sees 1.0.0
// and goes on to the login page; a version announced before the second start must show.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe } from 'node:test';

import { startDesktop, stepper } from './lib/desktop.mjs';
import { containing, withText } from './lib/webdriver.mjs';

describe('the version check of the GTK program', () => {
  let desk;
  const step = stepper(() => desk);
  const wd = () => desk.wd;
  const versionReads = async () =>
    (await desk.release.requests()).map((r) => [r.method, r.path, r.headers['if-modified-since'] ?? null]);

  before(async () => {
    desk = await startDesktop({ prefix: 'gtk-update-check' });
    await desk.release.control('POST', 'static', { static: true });
    await desk.release.control('POST', 'version', { text: '1.0.0\n' });
  });
  after(async () => {
    await desk?.stop();
    step.report();
  });

  step('1 the first start finds the program up to date and goes on to the login page', async () => {
    await desk.startProgram(path.join(desk.root, 'exit-1'));
    await wd().find(withText('h2', 'Einloggen'));
    assert.equal(await wd().url(), 'kelvaro://localhost/login');
    await desk.shot('first-start-login');
    // A plain GET, with no preflight before it.
    assert.deepEqual(await versionReads(), [['GET', '/kelvaro/version.txt', null]]);
    await desk.press('//*[@data-kzv-window-button="close"]');
    assert.equal(await desk.exitCode(path.join(desk.root, 'exit-1')), 0);
    await desk.endSession();
  });

  step('2 with 1.0.1 announced, the second start asks the server again and shows the update page', async () => {
    await desk.release.clearRequests();
    await desk.release.control('POST', 'version', { text: '1.0.1\n' });
    await desk.startProgram(path.join(desk.root, 'exit-2'));
    await wd()
      .find(withText('h2', 'Update verfügbar'))
      .catch(async (e) => assert.fail(`${e.message}; the release server saw ${JSON.stringify(await versionReads())}`));
    assert.equal(await wd().url(), 'kelvaro://localhost/update-available');
    await wd().find(containing('1.0.0 → 1.0.1'));
    await desk.shot('second-start-update-available');
    // The gate's check and the update page's load, each from the server itself.
    assert.deepEqual(await versionReads(), Array(2).fill(['GET', '/kelvaro/version.txt', null]));
    await desk.press('//*[@data-kzv-window-button="close"]');
    assert.equal(await desk.exitCode(path.join(desk.root, 'exit-2')), 0);
  });
});
