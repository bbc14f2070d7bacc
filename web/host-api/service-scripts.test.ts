// Runs the host's service page scripts (host/scripts/services/*.js) in a fresh jsdom page per
// test, over a recording stand-in for the bridge global, as the web view runs them after the
// bridge's own scripts.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, expect, it, vi } from 'vitest';

// The part of jsdom's API these tests use (the package ships no types of its own).
// The page's own globals are what the scripts under test define, so they are left untyped.
type PageWindow = Record<string, any> & {
	document: Document;
	MouseEvent: typeof MouseEvent;
	Promise: PromiseConstructor;
	console: Console;
	eval(source: string): unknown;
	addEventListener: Window['addEventListener'];
};
interface Jsdom {
	JSDOM: new (
		html: string,
		options: { url: string; runScripts: 'outside-only'; virtualConsole: unknown }
	) => { window: PageWindow };
	VirtualConsole: new () => unknown;
}
const { JSDOM, VirtualConsole } = createRequire(import.meta.url)('jsdom') as Jsdom;

const scriptDir = new URL('../../host/scripts/services/', import.meta.url);

interface Page {
	window: PageWindow;
	document: Document;
	calls: { cmd: string; args: unknown }[];
	answers: Map<string, () => Promise<unknown>>;
	errors: unknown[];
}

function loadPage(...names: string[]): Page {
	const dom = new JSDOM('<!doctype html><html><body></body></html>', {
		url: 'http://kelvaro.localhost/tsv-to-kzv',
		runScripts: 'outside-only',
		// A link left to the web view would navigate, which jsdom only reports; nothing to see.
		virtualConsole: new VirtualConsole()
	});
	const window = dom.window;
	const calls: Page['calls'] = [];
	const answers: Page['answers'] = new Map();
	const errors: unknown[] = [];
	window.console.error = (e: unknown) => errors.push(e);
	const callbacks = new Map<number, unknown>([
		[11, () => undefined],
		[12, () => undefined]
	]);
	window.kzvHost = {
		plugins: {},
		callbacks,
		unregisterCallback: (id: number) => callbacks.delete(id),
		invoke(cmd: string, args?: unknown) {
			calls.push({ cmd, args });
			const answer = answers.get(cmd);
			// An unanswered call stays pending, as a box that is still open does.
			return answer ? answer() : new Promise(() => undefined);
		}
	};
	for (const name of names) window.eval(readFileSync(new URL(`${name}.js`, scriptDir), 'utf8'));
	return { window, document: window.document, calls, answers, errors };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('dialog script', () => {
	it('alert sends the text as a string and returns before the box is answered', () => {
		const page = loadPage('dialog');
		for (const value of ['hallo', 5, undefined, null]) {
			expect(page.window.alert(value)).toBeUndefined();
		}
		expect(page.calls).toEqual([
			{ cmd: 'plugin:dialog|message', args: { message: 'hallo' } },
			{ cmd: 'plugin:dialog|message', args: { message: '5' } },
			{ cmd: 'plugin:dialog|message', args: { message: '' } },
			{ cmd: 'plugin:dialog|message', args: { message: 'null' } }
		]);
	});

	it('a failing alert is logged, not left as an unhandled rejection', async () => {
		const page = loadPage('dialog');
		page.answers.set('plugin:dialog|message', () => Promise.reject('Command plugin:dialog|message not allowed by ACL'));
		page.window.alert('x');
		await settle();
		expect(page.errors).toEqual(['Command plugin:dialog|message not allowed by ACL']);
	});

	it('confirm gives a promise of the answer', async () => {
		const page = loadPage('dialog');
		for (const answer of [true, false]) {
			page.answers.set('plugin:dialog|confirm', () => Promise.resolve(answer));
			const result = page.window.confirm('Wirklich?');
			expect(result).toBeInstanceOf(page.window.Promise);
			await expect(result).resolves.toBe(answer);
		}
		expect(page.calls[0]).toEqual({ cmd: 'plugin:dialog|confirm', args: { message: 'Wirklich?' } });
	});
});

describe('opener script', () => {
	interface ClickCase {
		name: string;
		html: string;
		click?: MouseEventInit;
		opens?: string;
		on?: string;
	}
	const cases: ClickCase[] = [
		{ name: '_blank https link', html: '<a id="a" href="https://x.example/p?q=1" target="_blank">x</a>', opens: 'https://x.example/p?q=1' },
		{ name: '_blank http link', html: '<a id="a" href="http://x.example" target="_blank">x</a>', opens: 'http://x.example/' },
		{ name: 'mailto', html: '<a id="a" href="mailto:r@example.org" target="_blank">x</a>', opens: 'mailto:r@example.org' },
		{ name: 'tel', html: '<a id="a" href="tel:+49301234" target="_blank">x</a>', opens: 'tel:+49301234' },
		{ name: 'Ctrl on a plain link', html: '<a id="a" href="https://x.example/">x</a>', click: { ctrlKey: true }, opens: 'https://x.example/' },
		{ name: 'Shift on a plain link', html: '<a id="a" href="https://x.example/">x</a>', click: { shiftKey: true }, opens: 'https://x.example/' },
		{ name: 'a child of the link', html: '<a href="https://x.example/" target="_blank"><span id="a">x</span></a>', opens: 'https://x.example/' },
		{ name: 'relative link, resolved', html: '<a id="a" href="/import" target="_blank">x</a>', opens: 'http://kelvaro.localhost/import' },
		{ name: 'plain click on a plain link', html: '<a id="a" href="https://x.example/">x</a>' },
		{ name: 'Alt held', html: '<a id="a" href="https://x.example/" target="_blank">x</a>', click: { altKey: true } },
		{ name: 'Meta held', html: '<a id="a" href="https://x.example/" target="_blank">x</a>', click: { metaKey: true } },
		{ name: 'not the main button', html: '<a id="a" href="https://x.example/" target="_blank">x</a>', click: { button: 1 } },
		{ name: 'ftp link', html: '<a id="a" href="ftp://x.example/f" target="_blank">x</a>' },
		{ name: 'file link', html: '<a id="a" href="file:///etc/passwd" target="_blank">x</a>' },
		{ name: 'javascript link', html: '<a id="a" href="javascript:void(0)" target="_blank">x</a>' },
		{ name: 'link without href', html: '<a id="a" target="_blank">x</a>' },
		{ name: 'no link at all', html: '<button id="a">x</button>', click: { ctrlKey: true } }
	];
	for (const c of cases) {
		it(c.name, () => {
			const page = loadPage('opener');
			page.document.body.innerHTML = c.html;
			const event = new page.window.MouseEvent('click', { bubbles: true, cancelable: true, composed: true, button: 0, ...c.click });
			page.document.getElementById('a')!.dispatchEvent(event);
			if (c.opens) {
				expect(page.calls).toEqual([{ cmd: 'plugin:opener|open_url', args: { url: c.opens } }]);
				expect(event.defaultPrevented).toBe(true);
			} else {
				expect(page.calls).toEqual([]);
				expect(event.defaultPrevented).toBe(false);
			}
		});
	}

	it('leaves a click that the page has already handled alone', () => {
		const page = loadPage('opener');
		page.document.body.innerHTML = '<a id="a" href="https://x.example/" target="_blank">x</a>';
		const link = page.document.getElementById('a')!;
		link.addEventListener('click', (e) => e.preventDefault());
		link.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
		expect(page.calls).toEqual([]);
	});

	it('opens links inside a shadow root through the composed path', () => {
		const page = loadPage('opener');
		const host = page.document.createElement('div');
		page.document.body.append(host);
		const root = host.attachShadow({ mode: 'open' });
		root.innerHTML = '<a href="https://x.example/s" target="_blank"><b>x</b></a>';
		root.querySelector('b')!.dispatchEvent(
			new page.window.MouseEvent('click', { bubbles: true, cancelable: true, composed: true, button: 0 })
		);
		expect(page.calls).toEqual([{ cmd: 'plugin:opener|open_url', args: { url: 'https://x.example/s' } }]);
	});
});

describe('path script', () => {
	it('sets the separators of Linux paths', () => {
		const page = loadPage('path');
		expect(page.window.kzvHost.plugins.path).toEqual({ sep: '/', delimiter: ':' });
	});
});

describe('event script', () => {
	it('releases the page function of a listener and keeps its entry', () => {
		const page = loadPage('event');
		const host = page.window.kzvHost;
		host.eventListeners = Object.create(null);
		host.eventListeners['kzv://drag-drop'] = Object.create(null);
		host.eventListeners['kzv://drag-drop'][3] = { target: { kind: 'Any' }, handlerId: 11 };
		host.eventRegistry.unregisterListener('kzv://drag-drop', 3);
		expect(host.callbacks.has(11)).toBe(false);
		expect(host.callbacks.has(12)).toBe(true);
		expect(host.eventListeners['kzv://drag-drop'][3]).toBeDefined();
		// Unknown events and ids, and names of Object's own members, change nothing.
		for (const [event, id] of [['nosuch', 1], ['kzv://drag-drop', 9], ['constructor', 0], ['__proto__', 0]] as const) {
			expect(() => host.eventRegistry.unregisterListener(event, id)).not.toThrow();
		}
		expect(host.callbacks.has(12)).toBe(true);
	});

	it('defines the registry as a read-only global', () => {
		const page = loadPage('event');
		const registry = page.window.kzvHost.eventRegistry;
		expect(() => {
			'use strict';
			page.window.kzvHost.eventRegistry = {};
		}).toThrow();
		expect(page.window.kzvHost.eventRegistry).toBe(registry);
		expect(Object.isFrozen(registry)).toBe(true);
	});
});

describe('window script', () => {
	interface PressCase {
		name: string;
		html: string;
		press?: MouseEventInit;
		sends?: string;
	}
	const cases: PressCase[] = [
		{ name: 'single press on the marked element', html: '<div id="t" data-kzv-drag-region></div>', sends: 'plugin:window|start_dragging' },
		{ name: 'double click', html: '<div id="t" data-kzv-drag-region></div>', press: { detail: 2 }, sends: 'plugin:window|internal_toggle_maximize' },
		{ name: 'marker "true"', html: '<div id="t" data-kzv-drag-region="true"></div>', sends: 'plugin:window|start_dragging' },
		{ name: 'marker "false"', html: '<div id="t" data-kzv-drag-region="false"></div>' },
		{ name: 'a child of the region', html: '<div data-kzv-drag-region><button id="t">x</button></div>' },
		{ name: 'right button', html: '<div id="t" data-kzv-drag-region></div>', press: { button: 2 } },
		{ name: 'triple click', html: '<div id="t" data-kzv-drag-region></div>', press: { detail: 3 } },
		{ name: 'unmarked element', html: '<div id="t"></div>' }
	];
	for (const c of cases) {
		it(c.name, () => {
			const page = loadPage('window');
			page.document.body.innerHTML = c.html;
			const outside = vi.fn();
			page.window.addEventListener('mousedown', outside);
			const event = new page.window.MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail: 1, ...c.press });
			page.document.getElementById('t')!.dispatchEvent(event);
			if (c.sends) {
				expect(page.calls).toEqual([{ cmd: c.sends, args: undefined }]);
				expect(event.defaultPrevented).toBe(true);
				expect(outside).not.toHaveBeenCalled();
			} else {
				expect(page.calls).toEqual([]);
				expect(event.defaultPrevented).toBe(false);
				expect(outside).toHaveBeenCalled();
			}
		});
	}

	it('a double click drags on its first press and toggles on its second', () => {
		const page = loadPage('window');
		page.document.body.innerHTML = '<header id="t" data-kzv-drag-region></header>';
		const target = page.document.getElementById('t')!;
		for (const detail of [1, 2]) {
			target.dispatchEvent(new page.window.MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail }));
		}
		expect(page.calls.map((c) => c.cmd)).toEqual(['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize']);
	});
});
