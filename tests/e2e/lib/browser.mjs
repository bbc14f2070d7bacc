// Debian's Chromium, headless, with a fresh profile, driven by playwright-core.
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { repoRoot, startHarness } from './harness.mjs';

// The tests live outside web/, so playwright-core is taken from the front end's packages.
const { chromium } = createRequire(path.join(repoRoot, 'web/package.json'))('playwright-core');

export const chromiumPath = process.env.KZV_CHROMIUM ?? '/usr/bin/chromium';

export const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export const artifactsDir = path.join(repoRoot, 'tests/artifacts');

export async function launchBrowser() {
  const profile = await mkdtemp(path.join(tmpdir(), 'kzv-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumFlags,
    viewport: { width: 800, height: 600 },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const consoleLines = [];
  page.on('console', (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => consoleLines.push(`pageerror: ${e.message}`));
  return {
    context,
    page,
    consoleLines,
    close: async () => {
      await context.close().catch(() => {});
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// A picture of the page, or with `clip` ({ x, y, width, height }) of that part of it.
export async function screenshot(page, name, { clip } = {}) {
  await mkdir(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name}.png`);
  await page.screenshot({ path: file, clip });
  return file;
}

// Where the card of a modal stands in the window, found from a control inside it (its close
// button, its progress track): the card is the box that such a control is positioned in.
export function modalCardBox(control) {
  return control.evaluate((el) => {
    const { top, bottom, left, right } = el.offsetParent.getBoundingClientRect();
    return { top, bottom, left, right };
  });
}

// The harness and a browser on its asset origin at `pathname`, with the page's bridge ready.
// `close()` ends both and answers how the harness ended.
export async function openKelvaro({ pathname = '/', env } = {}) {
  const harness = await startHarness({ env });
  let browser;
  try {
    browser = await launchBrowser();
    await browser.page.goto(harness.assetOrigin + pathname);
    await browser.page.waitForFunction(() => window.isKzvHost === true && !!window.kzvHost?.invoke);
  } catch (e) {
    await browser?.close();
    await harness.stop();
    throw new Error(`${e.message}\nharness: ${harness.stderr()}\npage: ${browser?.consoleLines.join('\n')}`);
  }
  return {
    harness,
    browser,
    page: browser.page,
    close: async () => {
      await browser.close();
      return harness.stop();
    },
  };
}
