// The person-directory rebuild in the GTK program as an editor meets it: the stand-ins on the
// fixed ports that the test front end is built against, the content server seeded with persons,
// the release server announcing the program's own version, the key in `.auth.yaml`, openbox on
// the virtual display, and kzv-bench-people (the program with a timing page script) passing the
// start gate with its modal and progress bar. Measures in the same run the floors it stands on:
// the bare custom-scheme POST round trip in the same web view, before the program's first bridge
// call and again after the rebuild, with the spread of each, and the bare SQLite autocommit
// insert with the service's settings. Prints the rebuild's absolute time, persons per second,
// the split and the ratio of the rebuild to N x (bare POST + bare insert) + fetch, the bare POST
// being the median of the batches before and after together. Never fails on a time. A change
// counts by the absolute times, alternated with the build it is compared with.
//
//   node tests/bench/people-rebuild-gtk.mjs [persons, default 50000]
// Environment: KZV_BENCH_PEOPLE (the kzv-bench-people program), KZV_SQL_BENCH (kzv_sql_bench);
// run inside tools/with-session.sh on a display (xvfb-run), in a network namespace of your own
// when others use the ports.
import { execFile, spawn } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { startContentServer, startReleaseServer, TEST_KEYS, CONTENT_SERVER_PORT, RELEASE_SERVER_PORT } from '../servers/launch.mjs';

const repoRoot = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const persons = Number(process.argv[2] ?? 50000);
if (!Number.isInteger(persons) || persons <= 0) {
  console.error('usage: people-rebuild-gtk.mjs [persons]');
  process.exit(2);
}
const program = process.env.KZV_BENCH_PEOPLE ?? path.join(repoRoot, 'out/host/platform/gtk/bench/kzv-bench-people');
const sqlBench = process.env.KZV_SQL_BENCH ?? path.join(repoRoot, 'out/host/services/sql/bench/kzv_sql_bench');
const IDENTIFIER = process.env.KZV_IDENTIFIER ?? 'com.veltranedb.kelvaro.desktop';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[n >> 1] : (s[n / 2 - 1] + s[n / 2]) / 2;
};

// Median, quartiles and extremes of batch means (ms), printed in microseconds.
function spread(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.round(q * (s.length - 1)))];
  const us = (ms) => (1000 * ms).toFixed(1);
  return `median ${us(median(s))} us, quartiles ${us(at(0.25))} to ${us(at(0.75))}, ` +
    `range ${us(s[0])} to ${us(s[s.length - 1])} (${s.length} batches of 250)`;
}

async function insertFloorMs(rows) {
  const { stdout } = await promisify(execFile)(sqlBench, [String(rows), '1'], { maxBuffer: 1 << 20 });
  const match = /bare SQLite loop:\s*[\d.]+ rows\/s \(([\d.]+) us\/row\)/.exec(stdout);
  if (!match) throw new Error(`kzv_sql_bench printed no bare loop figure:\n${stdout}`);
  return Number(match[1]) / 1000;
}

// A window manager as on a desktop: without one, GTK's frameless window is mapped differently.
function startWindowManager() {
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  wm.on('error', () => {});
  return wm;
}

function runProgram() {
  return new Promise((resolve, reject) => {
    const child = spawn(program, [], { stdio: ['ignore', 'pipe', 'pipe'], env: process.env });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (c) => (stdout += c));
    child.stderr.on('data', (c) => (stderr += c));
    const timer = setTimeout(() => child.kill('SIGKILL'), 20 * 60 * 1000);
    child.on('error', reject);
    child.on('exit', (code) => {
      clearTimeout(timer);
      const line = stdout.split('\n').find((l) => l.startsWith('kzv-bench-people: '));
      if (!line) return reject(new Error(`kzv-bench-people gave no figures (exit ${code}):\n${stdout}\n${stderr}`));
      resolve(JSON.parse(line.slice('kzv-bench-people: '.length)));
    });
  });
}

if (!process.env.XDG_CONFIG_HOME || process.env.KZV_SESSION !== '1') {
  console.error('people-rebuild-gtk.mjs: run it inside tools/with-session.sh (a private home and keyring)');
  process.exit(2);
}

const content = await startContentServer({ port: CONTENT_SERVER_PORT });
const release = await startReleaseServer({ port: RELEASE_SERVER_PORT }).catch(async (e) => {
  await content.stop();
  throw e;
});
const wm = startWindowManager();
try {
  await content.control('POST', 'persons/seed', { count: persons });
  await release.control('POST', 'version', { text: '1.0.0' });
  const configDir = path.join(process.env.XDG_CONFIG_HOME, IDENTIFIER);
  await mkdir(configDir, { recursive: true });
  await writeFile(path.join(configDir, '.auth.yaml'), `token: ${JSON.stringify(TEST_KEYS.anna)}\n`);

  const run = await runProgram();
  if (process.env.KZV_BENCH_RAW) console.log(JSON.stringify(run));
  const insertFloor = await insertFloorMs(persons);
  const n = run.persons;
  if (n !== persons) throw new Error(`the rebuild stored ${n} of ${persons} persons`);
  // An older build of the program measures the bare POST only after the rebuild.
  const before = run.bareBeforeMs ?? [];
  const bareAll = [...before, ...run.bareMs];
  const bareMedian = median(bareAll);
  const total = run.rebuildMs;
  const transport = n * bareMedian;
  const sqlFloor = n * insertFloor;
  const hostOver = run.hostHeldMs - sqlFloor;
  const pageSide = total - run.fetchMs - run.hostHeldMs - transport;
  const floor = n * (bareMedian + insertFloor) + run.fetchMs;

  const s = (ms) => (ms / 1000).toFixed(2).padStart(8);
  const pct = (ms) => ((100 * ms) / total).toFixed(1).padStart(5);
  const us = (ms) => (1000 * ms).toFixed(1).padStart(8);
  const line = (label, ms) => console.log(`  ${label.padEnd(46)}${s(ms)} s ${pct(ms)} %   ${us(ms / n)} us/person`);
  console.log(`person directory rebuild on GTK: ${n} persons in ${Math.ceil(n / 500)} pages`);
  console.log(`  ${'rebuild, first SQL call to the metadata row'.padEnd(46)}${s(total)} s`);
  console.log(`  ${'persons per second'.padEnd(46)}${(n / (total / 1000)).toFixed(0).padStart(8)}`);
  console.log(`  ${'per person'.padEnd(46)}${us(total / n)} us`);
  console.log(`  ${'process start to the metadata row'.padEnd(46)}${s(run.processToRebuiltMs)} s`);
  console.log(`  ${'process start to the rebuild\'s first SQL call'.padEnd(46)}${s(run.processToRebuildStartMs)} s`);
  console.log('split of the rebuild:');
  line(`server fetch (${run.requests} requests and their JSON)`, run.fetchMs);
  line('bridge transport (N x bare POST)', transport);
  line('SQL floor (N x bare insert)', sqlFloor);
  line('host beyond SQLite (parse, grants, hops)', hostOver);
  line('page side (JS, rendering, GC; the rest)', pageSide);
  console.log(`  ${'host holds an insert call, median'.padEnd(46)}${(run.hostHeldMedianUs).toFixed(1).padStart(8)} us`);
  console.log(`  ${'answer to next insert request, median'.padEnd(46)}${(run.gapMedianUs).toFixed(1).padStart(8)} us`);
  console.log(`  ${'bridge calls during the rebuild'.padEnd(46)}${String(run.bridgeCalls).padStart(8)}`);
  if (run.sqlCalls) {
    // Means: the page clock is too coarse for single calls.
    const mean = (ms) => `${((1000 * ms) / run.sqlCalls).toFixed(1).padStart(8)} us`;
    console.log('the page\'s view of a statement, means:');
    console.log(`  ${'its fetch to its answer\'s headers'.padEnd(46)}${mean(run.sqlRoundTripMs)}`);
    console.log(`  ${'  of which the host holds it'.padEnd(46)}${mean(run.hostHeldMs)}`);
    if (run.sqlBodyMs !== undefined) {
      console.log(`  ${'the answer\'s headers to its body'.padEnd(46)}${mean(run.sqlBodyMs)}`);
    }
    console.log(`  ${'the answer\'s headers to the next fetch'.padEnd(46)}${mean(run.sqlBetweenMs)}`);
  }
  if (run.pairedInvokeMs?.length) {
    const mb = median(run.pairedBareMs), mi = median(run.pairedInvokeMs);
    console.log('after the rebuild, batches taken in turn, medians:');
    console.log(`  ${'bare POST'.padEnd(46)}${(1000 * mb).toFixed(1).padStart(8)} us`);
    console.log(`  ${'an insert\'s bridge call, answered at once'.padEnd(46)}${(1000 * mi).toFixed(1).padStart(8)} us (${(1000 * (mi - mb)).toFixed(1)} us more)`);
    if (run.pairedRealMs?.length) {
      const mr = median(run.pairedRealMs);
      console.log(`  ${'the insert run for real, without the modal'.padEnd(46)}${(1000 * mr).toFixed(1).padStart(8)} us (${(1000 * (mr - mb)).toFixed(1)} us more)`);
    }
  }
  if (run.bareCalls) {
    const mean = (ms) => `${((1000 * ms) / run.bareCalls).toFixed(1).padStart(8)} us`;
    console.log('the page\'s view of a bare POST (before and after), means:');
    console.log(`  ${'its fetch to its answer\'s headers'.padEnd(46)}${mean(run.bareHeadersMs)}`);
    console.log(`  ${'the answer\'s headers to its body'.padEnd(46)}${mean(run.bareBodyMs)}`);
  }
  if (run.threadCpuMs) {
    // Threads of one name in one process (the task runtime's, say) are summed by the program.
    const top = Object.entries(run.threadCpuMs).sort((a, b) => b[1] - a[1]).slice(0, 8);
    console.log('processor time during the rebuild, busiest threads:');
    for (const [name, ms] of top) {
      console.log(`  ${name.padEnd(46)}${s(ms)} s ${pct(ms)} %   ${us(ms / n)} us/person`);
    }
  }
  if (run.toggleMs) {
    const [off, on] = run.toggleMs.map((ms) => 1000 * ms);
    console.log('KZV_BENCH_TOGGLE_STYLE, switched every 250 statements, mean fetch to fetch:');
    console.log(`  ${'without the style'.padEnd(46)}${off.toFixed(1).padStart(8)} us`);
    console.log(`  ${'with it'.padEnd(46)}${on.toFixed(1).padStart(8)} us (${(on / off).toFixed(3)})`);
  }
  if (run.answerToggle) {
    const { real, toggled, statement } = run.answerToggle;
    const f = (x) => `${x.toFixed(1).padStart(8)} us`;
    const name = statement === undefined ? 'KZV_BENCH_TOGGLE_ANSWER' : 'KZV_BENCH_TOGGLE_STATEMENT';
    const other = statement === undefined ? 'answered at once, not run' : 'the other statement in its place';
    console.log(`${name}, switched every 250 inserts, means of one insert's arrival to the next:`);
    if (statement !== undefined) console.log(`  the other statement: ${statement}`);
    console.log(`  ${'run for real'.padEnd(46)}${f(real.cycleUs)}, held ${real.heldUs.toFixed(1)} us`);
    console.log(`  ${other.padEnd(46)}${f(toggled.cycleUs)}, held ${toggled.heldUs.toFixed(1)} us`);
    console.log(`  ${'the insert costs more by'.padEnd(46)}${f(real.cycleUs - toggled.cycleUs)}, of which the hold ${(real.heldUs - toggled.heldUs).toFixed(1)} us`);
  }
  if (run.bareDuringMs) {
    console.log('KZV_BENCH_BARE_DURING (the rebuild\'s time above includes them):');
    console.log(`  ${'bare POST during the rebuild, mean'.padEnd(46)}${(1000 * run.bareDuringMs).toFixed(1).padStart(8)} us`);
  }
  console.log('floors, measured in this run:');
  if (before.length) console.log(`  ${'bare custom-scheme POST, before the rebuild'.padEnd(46)}${spread(before)}`);
  console.log(`  ${'bare custom-scheme POST, after the rebuild'.padEnd(46)}${spread(run.bareMs)}`);
  console.log(`  ${'bare custom-scheme POST, both: the floor\'s'.padEnd(46)}median ${(1000 * bareMedian).toFixed(1)} us`);
  console.log(`  ${'bare SQLite autocommit insert'.padEnd(46)}${(1000 * insertFloor).toFixed(1).padStart(8)} us`);
  console.log(`  ${'floor N x (POST + insert) + fetch'.padEnd(46)}${s(floor)} s`);
  console.log(`ratio rebuild / floor: ${(total / floor).toFixed(2)} (goal: at most 1.5)`);
} finally {
  wm.kill();
  await content.stop();
  await release.stop();
}
