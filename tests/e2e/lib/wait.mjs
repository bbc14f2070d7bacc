// Small waiting helpers shared by the end-to-end tests.
import assert from 'node:assert/strict';

// Polls `read` until `done` accepts what it answers; fails with the last answer after `ms`.
export async function until(read, done, what, ms = 10000) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    last = await read();
    if (done(last)) return last;
    if (Date.now() > end) assert.fail(`${what}: still ${JSON.stringify(last)} after ${ms} ms`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// A fresh document of the front end served by `harness`, with the bridge ready: listener
// tables and injected elements of earlier tests are gone.
export async function openPage(page, harness, pathname = '/e2e') {
  await page.goto(harness.assetOrigin + pathname);
  await page.waitForFunction(() => window.isKzvHost === true && !!window.kzvHost?.invoke);
}

// Drops `paths` on the page's drop zone once the zone says it listens (its area carries
// data-listening="true"); the zone shows its prompt before its subscription is in place, and a
// drop before that is lost without a trace. Answers the area that took the drop, for a caller
// that waits for the page to move on from it.
export async function dropOnZone(harness, page, paths, position = { x: 200, y: 300 }) {
  const zone = page.locator('[data-zeq-drop-zone][data-listening="true"]');
  await zone.waitFor({ timeout: 30000 });
  const area = await zone.elementHandle();
  await harness.dragDrop(paths, position);
  return area;
}
