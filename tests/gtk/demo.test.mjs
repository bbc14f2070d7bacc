// `make demo` as a new user meets it: the build says where its output goes and shows it only
// when it fails, and once the program's window is up the demo prints the key, the sample's path
// quoted for a shell and how the sample gets onto the window; closing the window ends it all.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { DEMO_KEY, SAMPLE_TSV } from './demo-data.mjs';
import { PROGRAM, repoRoot, SHOT, until, WINDOW } from './lib/desktop.mjs';
import { hands, startDisplay } from './lib/x.mjs';

const run = promisify(execFile);
const QUIET_BUILD = path.join(repoRoot, 'tools/quiet-build.sh');
const DEMO = path.join(repoRoot, 'tools/demo.mjs');

describe('make demo', () => {
  let dir;
  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), 'kzv-demo-'));
  });
  after(async () => {
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  test('the build goes to its log, which is shown in full only when the build fails', async () => {
    const cases = [
      { name: 'passes', script: 'echo "[ 50%] Building CXX"; echo "warning: noise" >&2; exit 0', status: 0 },
      { name: 'fails', script: 'echo "[ 50%] Building CXX"; echo "error: no such file" >&2; exit 3', status: 3 },
    ];
    for (const c of cases) {
      const log = path.join(dir, `${c.name}/build.log`);
      const result = await run(QUIET_BUILD, [log, 'bash', '-c', c.script]).then(
        (r) => ({ status: 0, stdout: r.stdout }),
        (e) => ({ status: e.code, stdout: e.stdout }),
      );
      assert.equal(result.status, c.status, c.name);
      const written = await readFile(log, 'utf8');
      assert.match(written, /\[ 50%\] Building CXX/, c.name);
      assert.ok(result.stdout.startsWith(`Building; the output goes to ${log}\n`), result.stdout);
      if (c.status === 0) {
        assert.equal(result.stdout, `Building; the output goes to ${log}\nBuilt.\n`);
      } else {
        assert.ok(result.stdout.includes(written), 'the whole log is shown');
        assert.match(result.stdout, new RegExp(`The build failed \\(exit 3\\); its output is above and in ${log}\\.\n$`));
      }
    }
  });

  test('once the window is up it hands over the key, the quoted sample path and how to drop it', async () => {
    const screen = await startDisplay();
    const x = hands(screen.display, { shotProgram: SHOT });
    const log = path.join(dir, 'demo-program.log');
    const env = { ...process.env, DISPLAY: screen.display, GDK_BACKEND: 'x11' };
    delete env.WAYLAND_DISPLAY;
    const demo = spawn(process.execPath, [DEMO, PROGRAM, log], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let said = '';
    demo.stdout.on('data', (c) => (said += c));
    demo.stderr.on('data', (c) => (said += c));
    const ended = new Promise((r) => demo.on('exit', (code) => r(code)));
    try {
      const block = await until(() => said, (s) => s.includes('Closing the window'), 'the hand-over', 60000);
      // The window was up before the hand-over was printed.
      const [win] = await x.windows(WINDOW);
      assert.ok(win, `no window when the hand-over was printed:\n${block}`);
      const lines = block.split('\n');
      assert.ok(lines.includes(`  API-Key:  ${DEMO_KEY}`), block);
      const quoted = `'${SAMPLE_TSV.replaceAll("'", `'\\''`)}'`;
      assert.ok(lines.includes(`  Sample:   ${quoted}`), block);
      // The quoted path is one word to a shell, blank and all.
      const { stdout } = await run('sh', ['-c', `printf '%s' ${quoted}`]);
      assert.equal(stdout, SAMPLE_TSV);
      assert.ok(lines.some((l) => /^Drag the sample from a file manager onto the "TSV zu KZV Konverter" page/.test(l)), block);
      // The program's own output went to the log, not between the lines of the hand-over.
      assert.doesNotMatch(block, /dbus|Gtk-|WebKit/, block);

      // The title bar's close button ends the program and the stand-ins with it. The page may
      // still be drawing its first frame, so a click that finds no button yet is made again.
      const g = await x.geometry(win);
      let code = 'hung';
      for (let i = 0; i < 10 && code === 'hung'; i++) {
        await x.click(g.x + g.width - 20, g.y + 20);
        code = await Promise.race([ended, new Promise((r) => setTimeout(() => r('hung'), 3000))]);
      }
      assert.equal(code, 0, said);
      assert.match(said, /The window is closed; the stand-ins are stopped\.\n$/);
    } finally {
      demo.kill();
      await screen.stop();
    }
  });
});
