// Runs the host's own bridge page scripts (host/scripts/bridge/*.js) against a recording
// fetch and native channel, as the web view would run them at the start of a page load.
import { readFileSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';
import type { KzvHostGlobal } from './core';

const scriptDir = new URL('../../host/scripts/bridge/', import.meta.url);
const KEY = 'Key.With-Z85:Chars+=';
const ENDPOINT = 'http://kelvaro-ipc.localhost:4321';

function script(name: string): string {
	return readFileSync(new URL(`${name}.js`, scriptDir), 'utf8')
		.replaceAll('__KZV_INVOKE_KEY__', JSON.stringify(KEY))
		.replaceAll('__KZV_BRIDGE_ORIGIN__', JSON.stringify(ENDPOINT))
		.replaceAll('__KZV_WINDOW_LABEL__', JSON.stringify('main'))
		.replaceAll('__KZV_WEBVIEW_LABEL__', JSON.stringify('main'))
		.replaceAll('__KZV_SCHEME_URL__', JSON.stringify('http://{scheme}.localhost:4321/'));
}

type Answer = { status?: number; headers: Record<string, string>; body: BodyInit | null };

interface Page {
	window: Record<string, unknown> & { kzvHost: KzvHostGlobal; isKzvHost: boolean };
	fetches: { url: string; init: RequestInit }[];
	native: string[];
	warn: ReturnType<typeof vi.fn>;
	// Answers the next request with `answer`, or makes it fail at the network level.
	answerWith(answer: Answer | 'network-error'): void;
	settle(): Promise<void>;
}

function loadPage(): Page {
	const window: Record<string, unknown> = {};
	const fetches: Page['fetches'] = [];
	const native: string[] = [];
	const answers: (Answer | 'network-error')[] = [];
	const warn = vi.fn();
	const pageConsole = { ...console, warn, error: vi.fn() };
	window.kzvNative = { postMessage: (text: string) => native.push(text) };
	const fetch = async (url: string, init: RequestInit) => {
		fetches.push({ url, init });
		const answer = answers.shift() ?? { headers: { 'Kzv-Response': 'ok', 'Content-Type': 'application/json' }, body: 'null' };
		if (answer === 'network-error') throw new TypeError('Failed to fetch');
		return new Response(answer.body, { status: answer.status ?? 200, headers: answer.headers });
	};
	for (const name of ['presence', 'transport', 'labels', 'core']) {
		// The scripts see the page's globals by their usual names.
		new Function('window', 'fetch', 'Headers', 'crypto', 'console', 'setInterval', 'clearInterval', script(name))(
			window, fetch, Headers, globalThis.crypto, pageConsole, setInterval, clearInterval
		);
	}
	return {
		window: window as Page['window'],
		fetches,
		native,
		warn,
		answerWith: (a) => answers.push(a),
		settle: () => new Promise((resolve) => setTimeout(resolve, 10))
	};
}

function headersOf(init: RequestInit): Record<string, string> {
	return Object.fromEntries(new Headers(init.headers).entries());
}

describe('the bridge global', () => {
	it('is set up with its members, read-only', () => {
		const { window } = loadPage();
		expect(window.isKzvHost).toBe(true);
		expect(window.kzvHost.plugins).toEqual({});
		expect(window.kzvHost.metadata).toEqual({ currentWindow: { label: 'main' }, currentWebview: { label: 'main' } });
		expect(Object.isFrozen((window.kzvHost as unknown as { pattern: object }).pattern)).toBe(true);
		for (const name of ['postMessage', 'ipc', 'invoke', 'runCallback', 'transformCallback', 'deliverEvent']) {
			expect(() => {
				'use strict';
				(window.kzvHost as unknown as Record<string, unknown>)[name] = () => 'replaced';
			}, name).toThrow(TypeError);
		}
		expect(() => {
			(window as Record<string, unknown>).kzvHost = {};
		}).toThrow(TypeError);
		// The invoke key is on no member of the global.
		const seen = JSON.stringify(window.kzvHost, (_k, v) => (v instanceof Map ? [...v] : v));
		expect(seen).not.toContain(KEY);
		expect(window.kzvHost.convertFileSrc('/a b', 'asset')).toBe('http://asset.localhost:4321/%2Fa%20b');
	});
});

describe('invoke over the endpoint', () => {
	it('posts the call with its headers and resolves the JSON answer', async () => {
		const page = loadPage();
		page.answerWith({ headers: { 'Kzv-Response': 'ok', 'Content-Type': 'application/json' }, body: '{"a":[1]}' });
		const result = page.window.kzvHost.invoke('plugin:fs|read_file', {}, { headers: { path: 'x', 'Kzv-Invoke-Key': 'forged' } });
		await expect(result).resolves.toEqual({ a: [1] });
		expect(page.fetches).toHaveLength(1);
		const { url, init } = page.fetches[0];
		expect(url).toBe(`${ENDPOINT}/plugin%3Afs%7Cread_file`);
		expect(init.method).toBe('POST');
		expect(init.body).toBe('{}');
		const headers = headersOf(init);
		expect(headers['content-type']).toBe('application/json');
		expect(headers['kzv-invoke-key']).toBe(KEY); // the bridge's own headers win
		expect(headers.path).toBe('x');
		expect(headers['kzv-callback']).toMatch(/^\d+$/);
		expect(headers['kzv-error']).toMatch(/^\d+$/);
		expect(headers['kzv-callback']).not.toBe(headers['kzv-error']);
		// Both callbacks are gone once the call has settled.
		expect(page.window.kzvHost.callbacks.size).toBe(0);
	});

	it('reads answers by their kind', async () => {
		const cases: { answer: Answer; outcome: 'resolve' | 'reject'; value: unknown }[] = [
			{ answer: { headers: { 'Kzv-Response': 'error', 'Content-Type': 'application/json' }, body: '"no such file"' }, outcome: 'reject', value: 'no such file' },
			{ answer: { status: 500, headers: { 'Content-Type': 'text/plain' }, body: 'missing Origin header' }, outcome: 'reject', value: 'missing Origin header' },
			{ answer: { headers: { 'Kzv-Response': 'OK', 'Content-Type': 'application/json' }, body: '1' }, outcome: 'reject', value: 1 },
			{ answer: { headers: { 'Kzv-Response': 'ok', 'Content-Type': 'application/octet-stream' }, body: new Uint8Array([0, 255]) }, outcome: 'resolve', value: new Uint8Array([0, 255]).buffer }
		];
		for (const c of cases) {
			const page = loadPage();
			page.answerWith(c.answer);
			const call = page.window.kzvHost.invoke('plugin:x|y');
			if (c.outcome === 'resolve') await expect(call).resolves.toEqual(c.value);
			else await expect(call).rejects.toEqual(c.value);
		}
	});

	it('encodes payloads', async () => {
		const hook = { toKzvIpc: () => ({ id: 7 }) };
		const cases: { payload: unknown; type: string; body: unknown }[] = [
			{ payload: new Uint8Array([1, 2]), type: 'application/octet-stream', body: 'bytes' },
			{ payload: new Uint8Array([1, 2, 3]).buffer, type: 'application/octet-stream', body: 'bytes' },
			{ payload: new DataView(new ArrayBuffer(2)), type: 'application/octet-stream', body: 'bytes' },
			{
				payload: { m: new Map([['k', 1]]), u: new Uint8Array([9]), b: new Uint8Array([8]).buffer, h: hook, url: new URL('https://a.example/x') },
				type: 'application/json',
				body: '{"m":{"k":1},"u":[9],"b":[8],"h":{"id":7},"url":"https://a.example/x"}'
			},
			{ payload: [1, 'a'], type: 'application/json', body: '[1,"a"]' }
		];
		for (const c of cases) {
			const page = loadPage();
			await page.window.kzvHost.invoke('plugin:x|y', c.payload as never);
			const { init } = page.fetches[0];
			expect(headersOf(init)['content-type']).toBe(c.type);
			if (c.body === 'bytes') expect(init.body).toBe(c.payload);
			else expect(init.body).toBe(c.body);
		}
	});
});

describe('the fallback channel', () => {
	it('takes over for good after the first endpoint failure and re-sends that call once', async () => {
		const page = loadPage();
		page.answerWith('network-error');
		const first = page.window.kzvHost.invoke('plugin:fs|write_file', new Uint8Array([104, 105]), { headers: { path: '%2Ftmp%2Fx' } });
		await page.settle();
		expect(page.warn).toHaveBeenCalledTimes(1);
		expect(page.native).toHaveLength(1);
		const message = JSON.parse(page.native[0]);
		expect(message).toEqual({
			cmd: 'plugin:fs|write_file',
			callback: expect.any(Number),
			error: expect.any(Number),
			options: { headers: { path: '%2Ftmp%2Fx' }, customProtocolIpcBlocked: true },
			payload: [104, 105],
			kzvInvokeKey: KEY
		});
		// The host answers through runCallback, as its answer script does.
		page.window.kzvHost.runCallback(message.callback, null);
		await expect(first).resolves.toBeNull();
		page.window.kzvHost.runCallback(message.callback, 'again');
		page.window.kzvHost.runCallback(message.error, 'late');
		expect(page.warn).toHaveBeenCalledTimes(3); // the stray answers only warn

		const second = page.window.kzvHost.invoke('plugin:app|version');
		await page.settle();
		expect(page.fetches).toHaveLength(1); // the endpoint is not tried again
		const next = JSON.parse(page.native[1]);
		expect(next.payload).toEqual({});
		page.window.kzvHost.runCallback(next.error, 'Command version not found');
		await expect(second).rejects.toBe('Command version not found');
	});
});

describe('events', () => {
	it('delivers to the listeners the host names, each with its own id', () => {
		const page = loadPage();
		const host = page.window.kzvHost;
		const got: unknown[] = [];
		const handler = host.transformCallback(((m: unknown) => got.push(m)) as never);
		host.eventListeners = { 'kzv://drag-drop': { 3: { target: { kind: 'Any' }, handlerId: handler }, 4: { target: { kind: 'Any' }, handlerId: handler } } };
		host.deliverEvent({ event: 'kzv://drag-drop', payload: { paths: ['/a'] } }, [3, 4, 5]);
		host.deliverEvent({ event: 'kzv://nothing', payload: null }, [3]);
		host.deliverEvent({ event: 'constructor', payload: null }, [3]);
		host.deliverEvent({ event: 'kzv://drag-drop', payload: null }, ['toString' as never]);
		expect(got).toEqual([
			{ event: 'kzv://drag-drop', payload: { paths: ['/a'] }, id: 3 },
			{ event: 'kzv://drag-drop', payload: { paths: ['/a'] }, id: 4 }
		]);
		expect(page.warn).not.toHaveBeenCalled(); // inherited names are no listeners
	});
});
