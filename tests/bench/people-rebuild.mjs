// Rebuilds the person directory from the content server stand-in through the harness in headless
// Chromium, and measures in the same run the two floors it stands on: the bare bridge round trip
// and the bare SQLite autocommit insert (the SQL benchmark's bare loop). Prints persons per
// second, where the time went, and the ratio of the rebuild to N x (bridge floor + insert floor)
// plus the time spent fetching. A program that prints figures; it never fails on a time.
//
//   node tests/bench/people-rebuild.mjs [persons, default 50000]
// Environment: KZV_HARNESS (the kzv-harness program), KZV_SQL_BENCH (the kzv_sql_bench program).
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';

import { repoRoot } from '../e2e/lib/harness.mjs';
import { startContentServer } from '../e2e/people-lib/content.mjs';
import { openDirectoryPage } from '../e2e/people-lib/page.mjs';

const persons = Number(process.argv[2] ?? 50000);
if (!Number.isInteger(persons) || persons <= 0) {
  console.error('usage: people-rebuild.mjs [persons]');
  process.exit(2);
}
const sqlBench = process.env.KZV_SQL_BENCH ?? path.join(repoRoot, 'out/host/services/sql/bench/kzv_sql_bench');
const KEY = 'kzv-test-key-anna';
const BRIDGE_SAMPLES = 2000;

const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[n >> 1] : (s[n / 2 - 1] + s[n / 2]) / 2;
};

// The bare bridge round trip: a command that does nothing but answer, one call after another.
function bridgeRoundTrips(page, count) {
  return page.evaluate(async (count) => {
    const times = [];
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      await window.kzvHost.invoke('plugin:app|version', {});
      times.push(performance.now() - start);
    }
    return times;
  }, count);
}

// The SQL benchmark's bare loop: autocommit inserts of person rows, SQLite alone.
async function insertFloorMs(rows) {
  const { stdout } = await promisify(execFile)(sqlBench, [String(rows), '1'], { maxBuffer: 1 << 20 });
  const match = /bare SQLite loop:\s*[\d.]+ rows\/s \(([\d.]+) us\/row\)/.exec(stdout);
  if (!match) throw new Error(`kzv_sql_bench printed no bare loop figure:\n${stdout}`);
  return Number(match[1]) / 1000;
}

const content = await startContentServer();
let app;
try {
  await content.seedPersons(persons);
  app = await openDirectoryPage(content);
  const bridgeBefore = await bridgeRoundTrips(app.page, BRIDGE_SAMPLES);

  const run = await app.page.evaluate(async ([key, origin]) => {
    // Time spent waiting for the content server and reading its answers. The bridge travels by
    // fetch as well, so only the content server's requests count here.
    const fromServer = (url) => String(url).startsWith(origin + '/');
    let fetchMs = 0;
    const fetch0 = window.fetch;
    window.fetch = async (...args) => {
      if (!fromServer(args[0])) return fetch0(...args);
      const start = performance.now();
      try {
        return await fetch0(...args);
      } finally {
        fetchMs += performance.now() - start;
      }
    };
    const json0 = Response.prototype.json;
    Response.prototype.json = async function () {
      if (!fromServer(this.url)) return json0.call(this);
      const start = performance.now();
      try {
        return await json0.call(this);
      } finally {
        fetchMs += performance.now() - start;
      }
    };
    // Time spent in the person inserts, bridge and SQLite together.
    let insertCalls = 0;
    let insertMs = 0;
    const { Database, PeopleDatabaseUpdater } = window.kzvPeople;
    const execute0 = Database.prototype.execute;
    Database.prototype.execute = async function (query, values) {
      const start = performance.now();
      try {
        return await execute0.call(this, query, values);
      } finally {
        if (query.startsWith('INSERT INTO people')) {
          insertCalls++;
          insertMs += performance.now() - start;
        }
      }
    };
    const updater = new PeopleDatabaseUpdater();
    const start = performance.now();
    await updater.start(key);
    const totalMs = performance.now() - start;
    window.fetch = fetch0;
    Response.prototype.json = json0;
    Database.prototype.execute = execute0;
    return { status: updater.getStatus(), progress: updater.getProgress(), totalMs, fetchMs, insertMs, insertCalls };
  }, [KEY, content.origin]);
  if (run.status !== 'completed') throw new Error(`the rebuild ended ${run.status}`);

  const bridgeAfter = await bridgeRoundTrips(app.page, BRIDGE_SAMPLES);
  // The rebuild's time is a sum over its calls, so the floor it is held against is a mean too.
  const bridgeSamples = [...bridgeBefore, ...bridgeAfter];
  const bridgeFloor = mean(bridgeSamples);
  const insertFloor = await insertFloorMs(persons);

  const n = run.progress.progress;
  const inserting = n * insertFloor;
  const bridging = run.insertMs - inserting;
  const other = run.totalMs - run.fetchMs - run.insertMs;
  const floor = n * (bridgeFloor + insertFloor) + run.fetchMs;
  const pct = (ms) => ((100 * ms) / run.totalMs).toFixed(1).padStart(5);
  const s = (ms) => (ms / 1000).toFixed(2).padStart(8);
  console.log(`person directory rebuild: ${n} persons in ${Math.ceil(n / 500)} pages, ${s(run.totalMs).trim()} s`);
  const line = (label, ms) => console.log(`  ${label.padEnd(38)}${s(ms)} s ${pct(ms)} %`);
  console.log(`  ${'persons per second'.padEnd(38)}${(n / (run.totalMs / 1000)).toFixed(0).padStart(8)}`);
  line('fetching (requests and JSON)', run.fetchMs);
  line('bridging (insert calls less SQLite)', bridging);
  line('inserting (N x insert floor)', inserting);
  line('rest (page-side work)', other);
  console.log(`  ${'one person insert call'.padEnd(38)}${((1000 * run.insertMs) / run.insertCalls).toFixed(1).padStart(8)} us`);
  console.log(`floors, measured in this run:`);
  console.log(
    `  ${`bridge round trip (${bridgeSamples.length} calls)`.padEnd(38)}mean ${(1000 * bridgeFloor).toFixed(1)} us, median ${(1000 * median(bridgeSamples)).toFixed(1)} us`,
  );
  console.log(`  ${'bare SQLite autocommit insert'.padEnd(38)}${(1000 * insertFloor).toFixed(1).padStart(8)} us`);
  console.log(`ratio rebuild / (N x (bridge + insert floor) + fetch): ${(run.totalMs / floor).toFixed(2)} (goal: at most 1.3)`);
} finally {
  await app?.close();
  await content.stop();
}
