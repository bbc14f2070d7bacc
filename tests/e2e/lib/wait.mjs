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

// A drop zone may show its prompt before it listens: refused drops of `refused` until the
// refusal `text` is shown tell when it does, and leave the refusal standing.
export async function dropRefusedUntilListening(harness, page, refused, text) {
  const refusal = page.getByRole('status').filter({ hasText: text });
  await until(
    async () => {
      await harness.dragDrop([refused], { x: 40, y: 200 });
      return refusal.count();
    },
    (n) => n === 1,
    'the drop zone listening',
    30000,
  );
}

// Drops `paths` on the page's drop zone once the zone says it listens (its area carries
// data-listening="true"); a drop before that would be lost without a trace.
export async function dropOnZone(harness, page, paths, position = { x: 200, y: 300 }) {
  await page.locator('[data-zeq-drop-zone][data-listening="true"]').waitFor({ timeout: 30000 });
  await harness.dragDrop(paths, position);
}
