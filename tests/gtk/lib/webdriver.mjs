// A small W3C WebDriver client for WebKitGTK's driver (WebKitWebDriver): it starts the driver,
// opens a session that launches the program, and reads the page: elements, their text, their
// place in the window. Input never goes through the driver; see x.mjs.
import { spawn } from 'node:child_process';
import net from 'node:net';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A free loopback port. */
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/**
 * Starts WebKitWebDriver with `env` (which the program it launches inherits).
 * @param {{ env: NodeJS.ProcessEnv }} options
 */
export async function startDriver({ env }) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stdout.on('data', (c) => (log += c));
  child.stderr.on('data', (c) => (log += c));
  const base = `http://127.0.0.1:${port}`;
  const end = Date.now() + 15000;
  for (;;) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch {
      // not listening yet
    }
    if (child.exitCode !== null || Date.now() > end) throw new Error(`WebKitWebDriver did not start: ${log}`);
    await sleep(100);
  }
  return {
    base,
    log: () => log,
    /**
     * A session whose browser is `binary`, started by the driver with "--automation": the
     * argument that, with the driver's inspector address, lets the program take the session.
     * @param {string} binary
     */
    session: async (binary) => {
      const value = await call(base, 'POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
      });
      return new Session(base, value.sessionId);
    },
    stop: async () => {
      if (child.exitCode !== null) return;
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
    },
  };
}

class WebDriverError extends Error {
  constructor(error, message) {
    super(`${error}: ${message}`);
    this.error = error;
  }
}

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const { value } = await response.json();
  if (!response.ok) throw new WebDriverError(value?.error, value?.message);
  return value;
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  cmd(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  url() {
    return this.cmd('GET', '/url');
  }

  /** Runs `fn(...args)` in the page; elements travel both ways. */
  exec(fn, ...args) {
    return this.cmd('POST', '/execute/sync', { script: `return (${fn}).apply(null, arguments);`, args });
  }

  /** Every element matching the XPath `xpath`, in document order. */
  async all(xpath, from) {
    const path = from ? `/element/${from[ELEMENT]}/elements` : '/elements';
    return this.cmd('POST', path, { using: 'xpath', value: xpath });
  }

  /** The first element matching `xpath` once there is one that is shown, within `timeoutMs`. */
  async find(xpath, { timeoutMs = 20000, from } = {}) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const found = await this.all(xpath, from);
      for (const el of found) {
        if (await this.exec((e) => !!(e.offsetWidth || e.offsetHeight || e.getClientRects().length), el)) return el;
      }
      if (Date.now() > end) throw new Error(`nothing shown matches ${xpath} (url ${await this.url()})`);
      await sleep(100);
    }
  }

  /** Waits until nothing shown matches `xpath`. */
  async gone(xpath, timeoutMs = 20000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const found = await this.all(xpath);
      let shown = false;
      // An element removed between the search and the look is gone as well.
      for (const el of found) {
        shown ||= await this.exec((e) => e.isConnected && e.getClientRects().length > 0, el).catch((e) => {
          if (e.error === 'stale element reference') return false;
          throw e;
        });
      }
      if (!shown) return;
      if (Date.now() > end) throw new Error(`still shown: ${xpath}`);
      await sleep(100);
    }
  }

  /** Runs `fn(...args)` in the page and waits for the promise it gives. */
  execAsync(fn, ...args) {
    return this.cmd('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1]; Promise.resolve((${fn}).apply(null, [...arguments].slice(0, -1))).then(done, (e) => done(String(e)));`,
      args,
    });
  }

  text(el) {
    return this.exec((e) => e.textContent.replace(/\s+/g, ' ').trim(), el);
  }

  /** The element's box in the viewport and the viewport's size, in CSS pixels. */
  box(el) {
    return this.exec((e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, viewWidth: innerWidth, viewHeight: innerHeight };
    }, el);
  }

  async delete() {
    try {
      await this.cmd('DELETE', '');
    } catch {
      // the program has ended already
    }
  }
}

/** XPath: an element of `tag` whose own text, blanks squeezed, is `text`. */
export const withText = (tag, text) => `//${tag}[normalize-space(.)=${xpathString(text)}]`;

/** XPath: the innermost elements whose text contains `text`. */
export const containing = (text) => `//*[contains(normalize-space(.), ${xpathString(text)}) and not(*[contains(normalize-space(.), ${xpathString(text)})])]`;

export function xpathString(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}
