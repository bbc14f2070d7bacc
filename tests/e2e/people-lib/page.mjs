// A Kelvaro window in the harness whose page carries the person directory, the linker and the
// import runner (window.kzvPeople), built against a stand-in content server.
import { openKelvaro } from '../lib/browser.mjs';
import { pageBundle } from './page-bundle.mjs';

// A route outside the start gate: the page shows the error page and leaves the bridge to us.
const QUIET_PAGE = '/e2e-people';

export async function openDirectoryPage(content) {
  const app = await openKelvaro({ pathname: QUIET_PAGE });
  try {
    await app.page.addScriptTag({ content: await pageBundle(content.origin) });
    // The start gate makes sure of the data directory before a rebuild; so does this page.
    app.dataDir = await app.page.evaluate(async () => {
      const dir = await window.kzvHost.invoke('plugin:path|resolve_directory', { directory: 14 });
      if (!(await window.kzvHost.invoke('plugin:fs|exists', { path: dir }))) {
        await window.kzvHost.invoke('plugin:fs|mkdir', { path: dir, options: { recursive: true } });
      }
      return dir;
    });
  } catch (e) {
    await app.close();
    throw e;
  }
  return app;
}

/**
 * Runs one rebuild in the page as the start gate does: started without waiting, then polled
 * every 100 ms until it is no longer in progress. Answers the end state and every progress seen.
 */
export function rebuildInPage(page, key) {
  return page.evaluate(async (key) => {
    const updater = new window.kzvPeople.PeopleDatabaseUpdater();
    const seen = [updater.getProgress()];
    updater.start(key);
    const startedAs = updater.getStatus();
    while (updater.getStatus() === 'in-progress') {
      await new Promise((resolve) => setTimeout(resolve, 100));
      seen.push(updater.getProgress());
    }
    // Let the close that the rebuild does not wait for land before anyone looks at the file.
    await new Promise((resolve) => setTimeout(resolve, 50));
    return { startedAs, status: updater.getStatus(), progress: updater.getProgress(), seen };
  }, key);
}

/** Every row of a table of kelvaro.db, read with a load of its own and closed again. */
export function tableInPage(page, query = 'SELECT * FROM people ORDER BY id') {
  return page.evaluate(async (query) => {
    const db = await window.kzvPeople.openPeopleDatabase();
    try {
      return await db.select(query);
    } finally {
      await window.kzvPeople.closeAllDatabases();
    }
  }, query);
}
