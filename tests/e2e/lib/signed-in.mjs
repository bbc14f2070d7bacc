// Starting the program the way an editor meets it: the release stand-in announcing the
// program's own version, the content stand-in on the port the test front end is built
// against, and (signed in) a key in `.auth.yaml` that the start gate moves into the keyring.
//   const standIns = await startStandIns();
//   const app = await openSignedIn(standIns, { pathname: '/import' });
//   await app.page.getByRole('heading', { name: 'Importer' }).waitFor(); // the page's own content
//   ...
//   await app.close();
//   await standIns.stop();
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';

import {
  CONTENT_SERVER_PORT,
  RELEASE_SERVER_PORT,
  startContentServer,
  startReleaseServer,
  TEST_KEYS,
} from '../../servers/launch.mjs';
import { launchBrowser } from './browser.mjs';
import { startHarness } from './harness.mjs';
import { openPage } from './wait.mjs';

/** The program's own version, as the release stand-in must announce it to let the gate pass. */
export const APP_VERSION = '1.0.0';

/** The API key used when none is given; every fresh content stand-in knows it. */
export const DEFAULT_KEY = TEST_KEYS.anna;

// Outside the main area: shows the error page and runs no gate while the start is prepared.
const PREPARE_PAGE = '/e2e-start';

/**
 * Both stand-ins on the fixed ports of the test front end. `content` and `release` are the
 * stand-ins of tests/servers/launch.mjs (with `control`, `requests`, `reset`, ...).
 */
export async function startStandIns() {
  const content = await startContentServer({ port: CONTENT_SERVER_PORT });
  let release;
  try {
    release = await startReleaseServer({ port: RELEASE_SERVER_PORT });
  } catch (e) {
    await content.stop();
    throw e;
  }
  return {
    content,
    release,
    stop: async () => {
      await content.stop();
      await release.stop();
    },
  };
}

/**
 * The harness and a browser whose page opens `pathname` signed out: no key in the keyring,
 * no `.auth.yaml`. `version` is what the release stand-in announces (null: nothing).
 */
export function openSignedOut(standIns, { pathname = '/', version = APP_VERSION } = {}) {
  return openApp(standIns, { pathname, version, token: undefined });
}

/**
 * The harness and a browser whose page opens `pathname` signed in with `key`: the release
 * stand-in announces APP_VERSION and `.auth.yaml` holds `token: <key>` before the page opens.
 * Only the navigation is awaited; wait for the page's own content, never just for the URL.
 */
export function openSignedIn(standIns, { pathname = '/', key = DEFAULT_KEY } = {}) {
  return openApp(standIns, { pathname, version: APP_VERSION, token: key });
}

async function openApp(standIns, { pathname, version, token }) {
  const harness = await startHarness();
  let browser;
  try {
    browser = await launchBrowser();
    const { page } = browser;
    await openPage(page, harness, PREPARE_PAGE);
    // The keyring belongs to the whole test session, so a key of an earlier test is removed.
    await page.evaluate(() => window.kzvHost.invoke('plugin:credentials|delete', { name: 'api-key' }));
    const identifier = await page.evaluate(() => window.kzvHost.invoke('plugin:app|identifier'));
    const configDir = path.join(harness.home.env.XDG_CONFIG_HOME, identifier);
    const dataDir = path.join(harness.home.env.XDG_DATA_HOME, identifier);
    if (token !== undefined) {
      await mkdir(configDir, { recursive: true });
      await writeFile(path.join(configDir, '.auth.yaml'), `token: ${JSON.stringify(token)}\n`);
    }
    await standIns.release.control('POST', 'version', { text: version });
    await page.goto(harness.assetOrigin + pathname);
    return {
      harness,
      browser,
      page,
      configDir,
      dataDir,
      /** The key in the keyring, or null. */
      storedKey: () => page.evaluate(() => window.kzvHost.invoke('plugin:credentials|get', { name: 'api-key' })),
      close: async () => {
        // Leaves the session's keyring as it was found, unless the program has ended already
        // (a call to a host that is gone would never be answered).
        const running = harness.process.exitCode === null && harness.process.signalCode === null;
        if (running) {
          await Promise.race([
            page.evaluate(() => window.kzvHost.invoke('plugin:credentials|delete', { name: 'api-key' })),
            new Promise((r) => setTimeout(r, 3000)),
          ]).catch(() => {});
        }
        await browser.close();
        return harness.stop();
      },
    };
  } catch (e) {
    await browser?.close();
    await harness.stop();
    throw new Error(`${e.message}\nharness: ${harness.stderr()}\npage: ${browser?.consoleLines.join('\n')}`);
  }
}
