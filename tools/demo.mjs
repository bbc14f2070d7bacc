// make demo: the program against the stand-in servers on loopback, seeded with a directory of a
// few thousand persons and a few media records, started with a private home and keyring. Stops
// the stand-ins once the window is closed. Usage: node tools/demo.mjs <program>
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { DEMO_KEY, MEDIA, SAMPLE_TSV, seedDemo } from '../tests/gtk/demo-data.mjs';
import { CONTENT_SERVER_PORT, RELEASE_SERVER_PORT, startContentServer, startReleaseServer } from '../tests/servers/launch.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const program = path.resolve(process.argv[2] ?? path.join(here, '../out/host/platform/gtk/kzv-local'));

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

console.log(`
Stand-ins: content server ${content.origin} (${persons} persons, ${MEDIA.length} media records), release server ${release.origin}
API-Key:   ${DEMO_KEY}
Sample:    ${SAMPLE_TSV}
           (drag it onto "TSV zu KZV Konverter"; the saved .kzv goes to the "Importer")
The stand-ins stop when the window is closed.
`);

const child = spawn(path.join(here, 'with-session.sh'), [program], { stdio: 'inherit', env: { ...process.env, KZV_SESSION: '' } });
const code = await new Promise((resolve) => child.on('exit', (c, signal) => resolve(c ?? (signal ? 1 : 0))));
await content.stop();
await release.stop();
console.log(`The program ended with ${code}; the stand-ins are stopped.`);
process.exit(code);
