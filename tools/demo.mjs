// make demo: the program against the stand-in servers on loopback, seeded with a directory of a
// few thousand persons and a few media records, started with a private home and keyring. Once
// its window is up it prints what to sign in with and where the sample list is; the program's
// own output goes to a log file that is shown only when the program fails. Stops the stand-ins
// once the window is closed.
// Usage: node tools/demo.mjs <program> [<log file>]
import { spawn } from 'node:child_process';
import { openSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { DEMO_KEY, MEDIA, SAMPLE_TSV, seedDemo } from '../tests/gtk/demo-data.mjs';
import { CONTENT_SERVER_PORT, RELEASE_SERVER_PORT, startContentServer, startReleaseServer } from '../tests/servers/launch.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const program = path.resolve(process.argv[2] ?? path.join(here, '../out/host/platform/gtk/kzv-local'));
const log = path.resolve(process.argv[3] ?? path.join(path.dirname(program), 'demo-program.log'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** `text` quoted for a POSIX shell, so a path with blanks can be pasted as it stands. */
const shellQuoted = (text) => `'${text.replaceAll("'", `'\\''`)}'`;

let content, release;
try {
  content = await startContentServer({ port: CONTENT_SERVER_PORT });
  release = await startReleaseServer({ port: RELEASE_SERVER_PORT });
} catch (e) {
  console.error(`The stand-ins need the loopback ports ${CONTENT_SERVER_PORT} and ${RELEASE_SERVER_PORT}: ${e.message}`);
  await content?.stop();
  process.exit(1);
}
const persons = await seedDemo({ content, release });
await release.clearRequests();

const out = openSync(log, 'w');
const child = spawn(path.join(here, 'with-session.sh'), [program], {
  stdio: ['ignore', out, out],
  env: { ...process.env, KZV_SESSION: '' },
});
const ended = new Promise((resolve) => child.on('exit', (c, signal) => resolve(c ?? (signal ? 1 : 0))));

// The window's page asks the release stand-in for the version as soon as it runs: from then on
// there is a window to drag the sample onto.
let code = null;
void ended.then((c) => (code = c));
for (let waited = 0; code === null && waited < 60000; waited += 200) {
  if ((await release.requests().catch(() => [])).length > 0) break;
  await sleep(200);
}
if (code === null) {
  console.log(`
Kelvaro is running against the stand-ins on loopback: content server ${content.origin}
(${persons} persons, ${MEDIA.length} media records), release server ${release.origin}.

  API-Key:  ${DEMO_KEY}
  Sample:   ${shellQuoted(SAMPLE_TSV)}

Drag the sample from a file manager onto the "TSV zu KZV Konverter" page of the window; a saved .kzv file goes onto the "Importer" page the same way.
Closing the window stops the stand-ins.
`);
}

code = await ended;
await content.stop();
await release.stop();
if (code !== 0) {
  console.log(readFileSync(log, 'utf8'));
  console.log(`The program ended with ${code}; its output is above and in ${log}. The stand-ins are stopped.`);
} else {
  console.log('The window is closed; the stand-ins are stopped.');
}
process.exit(code);
