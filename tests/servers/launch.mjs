// Starts the stand-in servers for a test and talks to their control APIs.
//   const content = await startContentServer({ port: 47801 });
//   await content.control('POST', 'persons/seed', { count: 1001 });
//   await content.stop();
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startChild } from '../lib/child.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '../..');
const tsx = path.join(repoRoot, 'web/node_modules/tsx/dist/cli.mjs');

/** The fixed loopback ports the test front end (build-test/) is built against. */
export const CONTENT_SERVER_PORT = 47801;
export const RELEASE_SERVER_PORT = 47802;

/** API keys that every fresh content server knows, with the users they name. */
export const TEST_USERS = JSON.parse(readFileSync(path.join(here, 'users.json'), 'utf8'));
export const TEST_KEYS = { anna: 'kzv-test-key-anna', jonas: 'kzv-test-key-jonas', mira: 'kzv-test-key-mira' };

/**
 * @typedef {{ port?: number, startTimeoutMs?: number }} StartOptions
 * @param {string} script
 * @param {StartOptions} [options]
 */
async function start(script, { port = 0, startTimeoutMs = 15000 } = {}) {
  const { child, line, stop, stderr } = await startChild(
    script,
    process.execPath,
    [tsx, path.join(here, script), '--port', String(port)],
    { startTimeoutMs },
  );
  const info = JSON.parse(line);

  // One control call; answers the parsed JSON, throws on a status other than 200.
  /** @type {(method: string, name: string, body?: unknown) => Promise<any>} */
  const control = async (method, name, body) => {
    const response = await fetch(`${info.origin}/__control/${name}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (response.status !== 200) throw new Error(`control ${method} ${name}: ${response.status} ${text}`);
    return JSON.parse(text);
  };

  return {
    ...info,
    process: child,
    stderr,
    control,
    /** Every request the server received (preflights left out unless `all`). */
    requests: async ({ all = false } = {}) => (await control('GET', `requests${all ? '?all=1' : ''}`)).data,
    clearRequests: () => control('DELETE', 'requests'),
    reset: () => control('POST', 'reset'),
    stop: () => stop({ timeoutMs: 5000 }),
  };
}

/**
 * The content server stand-in. Its control API (POST unless said):
 *   reset; persons/seed {count}; persons {persons: [...]}; GET persons; media {media: [...]};
 *   GET media; GET items/<collection>; users {key, user}; assets {id}; count {value|null};
 *   GET requests[?all=1]; DELETE requests;
 *   fail {status, message?|body?|rawBody?+contentType?, count?=1|null, after?=0, method?, path?};
 *   hang {count?, after?, method?, path?}; release; GET held;
 *   slow {ms?=150, count?=1|null, after?, method?, path?}; DELETE faults;
 *   offline {offline: true|false}; stop.
 */
/** @param {StartOptions} [options] */
export function startContentServer(options) {
  return start('content-server.ts', options);
}

/**
 * The release file server stand-in. Control API: version {text|null, status?}; static {static}
 * (answer like a static file host); GET requests; DELETE requests; hang {hang};
 * offline {offline}; reset; stop.
 */
/** @param {StartOptions} [options] */
export function startReleaseServer(options) {
  return start('release-server.ts', options);
}
