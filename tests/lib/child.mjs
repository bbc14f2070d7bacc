// Starts a program for a test and waits for the one line it prints once it serves (the harness
// and the stand-in servers print their ports that way), and ends it again: by closing its
// standard input or by SIGTERM, killed when it does not end in time.
import { spawn } from 'node:child_process';

/**
 * @typedef {{ code: number | null, signal: string | null, timedOut?: boolean }} Ending
 * @typedef {{ how?: 'stdin' | 'sigterm', timeoutMs?: number }} StopOptions
 */

/**
 * @param {string} name what the errors call the program
 * @param {string} command
 * @param {string[]} args
 * @param {{ env?: NodeJS.ProcessEnv, startTimeoutMs: number }} options
 */
export async function startChild(name, command, args, { env, startTimeoutMs }) {
  const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'pipe'], env });
  let stderr = '';
  let stdout = '';
  child.stderr.on('data', (c) => (stderr += c));
  /** @type {Promise<Ending>} */
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));

  /** @type {string} */
  const line = await new Promise((resolve, reject) => {
    // A program that never served is ended too: left running, it would keep the test's process
    // (and the whole run) alive after the failure.
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${name} printed no line within ${startTimeoutMs} ms: ${stderr}`));
    }, startTimeoutMs);
    child.stdout.on('data', (c) => {
      stdout += c;
      const end = stdout.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        resolve(stdout.slice(0, end));
      }
    });
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`${name} ended before it served (code ${code}, signal ${signal}): ${stderr}`));
    });
  });

  /** @type {Promise<Ending> | null} */
  let stopped = null;
  /**
   * Ends the program once, however often it is called, and answers how it ended.
   * @param {StopOptions} [options]
   */
  const stop = ({ how = 'stdin', timeoutMs = 10000 } = {}) => {
    if (!stopped) {
      if (how === 'sigterm') child.kill('SIGTERM');
      else child.stdin.end();
      /** @type {NodeJS.Timeout | undefined} */
      let timer;
      /** @type {Promise<Ending>} */
      const timeout = new Promise((resolve) => {
        timer = setTimeout(() => {
          child.kill('SIGKILL');
          resolve({ code: null, signal: 'SIGKILL', timedOut: true });
        }, timeoutMs);
      });
      stopped = Promise.race([exited, timeout]).finally(() => clearTimeout(timer));
    }
    return stopped;
  };

  return { child, line, exited, stop, stderr: () => stderr, stdout: () => stdout };
}
