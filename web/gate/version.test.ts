import { afterEach, describe, expect, it, vi } from 'vitest';
import { RELEASE_SERVER_URL } from '#content/servers.ts';
import { fetchVersionText, installerUrl } from './version.ts';

describe('fetchVersionText', () => {
	it.each([
		['a version with a line break', new Response('1.0.0\n'), '1.0.0'],
		['blanks, tabs and line breaks only', new Response(' \t\r\n '), ''],
		['a 404 with an empty body', new Response('', { status: 404 }), ''],
		['a 500 whose body is a version', new Response('  1.2.0 ', { status: 500 }), '1.2.0']
	])('%s', async (_name, response, text) => {
		const fetchFn = vi.fn(async () => response);
		expect(await fetchVersionText(fetchFn as unknown as typeof fetch)).toBe(text);
		// A plain GET: the address alone, no options and so no headers of our own.
		expect(fetchFn.mock.calls).toEqual([[`${RELEASE_SERVER_URL}/kelvaro/version.txt`]]);
	});

	it('rejects when no answer arrives', async () => {
		const fetchFn = async () => {
			throw new TypeError('Failed to fetch');
		};
		await expect(fetchVersionText(fetchFn as typeof fetch)).rejects.toThrow('Failed to fetch');
	});
});

describe('the release server as the program reaches it', () => {
	afterEach(() => {
		vi.unstubAllGlobals();
	});

	// Without a fetch of its own, the check goes through the window's fetch with the cache mode
	// "no-store": no stored answer is taken, none is kept, and no header is added.
	it('asks the server itself on every check, with no header of its own', async () => {
		const windowFetch = vi.fn(async () => new Response('1.0.1\n'));
		vi.stubGlobal('fetch', windowFetch);
		expect(await fetchVersionText()).toBe('1.0.1');
		expect(await fetchVersionText()).toBe('1.0.1');
		const url = `${RELEASE_SERVER_URL}/kelvaro/version.txt`;
		expect(windowFetch.mock.calls).toEqual([
			[url, { cache: 'no-store' }],
			[url, { cache: 'no-store' }]
		]);
	});
});

describe('installerUrl', () => {
	it.each([
		['1.1.0', '/kelvaro/1.1.0/VeltraneDB%20Kelvaro_1.1.0_x64-setup.exe'],
		// Outside text never leaves its path segment or starts a query.
		['../../x?y#z', '/kelvaro/..%2F..%2Fx%3Fy%23z/VeltraneDB%20Kelvaro_..%2F..%2Fx%3Fy%23z_x64-setup.exe']
	])('%s', (version, path) => {
		expect(installerUrl(version)).toBe(RELEASE_SERVER_URL + path);
	});
});
