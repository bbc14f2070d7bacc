import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHostDouble, type HostDouble } from './host-double.ts';
import {
	CURRENT_USER_QUERY,
	backToKey,
	checkApiKey,
	confirmLogin,
	initialLoginState,
	signOut,
	submitKey,
	type LoginDeps
} from './login.ts';
import type { CurrentUser } from '#content/records.ts';
import { loadAuth, saveAuth } from './settings.ts';

const ANNA: CurrentUser = { first_name: 'Anna', avatar: 'a1', role: { name: 'Redaktion', color: '#2F6FDF' } };

let host: HostDouble;
let requests: { key: string; path: string; query: unknown }[];
// What the content server does with a key: names a user or fails as the client would.
let answerFor: (key: string) => Promise<unknown>;

const deps = (navigate = vi.fn()): LoginDeps & { navigate: ReturnType<typeof vi.fn> } => ({
	createRestClient: (key) => ({
		get: async <T>(path: string, query?: unknown) => {
			requests.push({ key, path, query });
			return (await answerFor(key)) as T;
		}
	}),
	loadAuth,
	saveAuth,
	navigate
});

beforeEach(() => {
	host = installHostDouble();
	host.folders.add(host.configDir);
	requests = [];
	answerFor = async (key) => {
		if (key === 'kzv-anna' || key === '   ') return { data: ANNA };
		throw new Error('Error 401: Invalid user credentials.');
	};
	vi.spyOn(console, 'log').mockImplementation(() => {});
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
	host.uninstall();
	vi.restoreAllMocks();
});

describe('submitting the key', () => {
	it.each([
		['an empty key sends nothing', '', 'enteringKey', 'Bitte gib einen API-Key ein', undefined, 0, 3],
		['a known key names the user', 'kzv-anna', 'confirming', undefined, ANNA, 1, 2],
		['a key of blanks is sent as typed', '   ', 'confirming', undefined, ANNA, 1, 2],
		['a wrong key', 'falsch', 'enteringKey', 'Ungültiger API-Key', undefined, 1, 3]
	] as const)('%s', async (_name, key, view, error, user, sent, refusals) => {
		// After two refusals: a refusal counts as one more, a key the server knows as none.
		const state = { ...initialLoginState(), key, error: 'vorheriger Fehler', refusals: 2 };
		await submitKey(state, deps());
		expect(state).toEqual({ view, key, error, user, refusals });
		expect(requests).toEqual(sent ? [{ key, path: '/users/me', query: CURRENT_USER_QUERY }] : []);
		expect(host.secrets.size).toBe(0);
	});

	it('an unreachable server ends like a wrong key, and the view is "loading" while it is asked', async () => {
		let fail: (e: Error) => void = () => {};
		answerFor = () => new Promise((_, reject) => (fail = reject));
		const state = { ...initialLoginState(), key: 'kzv-anna' };
		const checked = checkApiKey(state, deps());
		await Promise.resolve();
		expect(state.view).toBe('loading');
		fail(new TypeError('Failed to fetch'));
		expect(await checked).toBe(false);
		expect(state).toEqual({ view: 'enteringKey', key: 'kzv-anna', user: undefined, error: 'Ungültiger API-Key', refusals: 1 });
	});
});

describe('confirming', () => {
	it('"Nein, zurück" keeps the typed key and stores nothing', async () => {
		const state = { ...initialLoginState(), key: 'kzv-anna' };
		await submitKey(state, deps());
		backToKey(state);
		expect(state).toEqual({ view: 'enteringKey', key: 'kzv-anna', user: undefined, error: undefined, refusals: 0 });
		expect(host.secrets.size).toBe(0);
		expect(host.calls.some((c) => c.cmd.startsWith('plugin:fs|write'))).toBe(false);
	});

	it('"Ja, einloggen" stores the key in the credential store, keeps token "" in the file, then goes to "/"', async () => {
		host.files.set(`${host.configDir}/.auth.yaml`, 'token: ""\nzuletzt: Anna\n');
		const d = deps();
		const state = { ...initialLoginState(), key: 'kzv-anna' };
		await submitKey(state, d);
		await confirmLogin(state, d);
		expect(state.view).toBe('loading');
		expect(d.navigate.mock.calls).toEqual([['/']]);
		expect(host.secrets.get('api-key')).toBe('kzv-anna');
		expect(host.files.get(`${host.configDir}/.auth.yaml`)).toBe('token: ""\nzuletzt: Anna\n');
		expect(await loadAuth()).toEqual({ token: 'kzv-anna', zuletzt: 'Anna' });
	});

	it('a key that cannot be stored leaves the page loading and goes nowhere', async () => {
		const d = deps();
		host.failNext('plugin:credentials|set', 'no credential store is available');
		const state = { ...initialLoginState(), key: 'kzv-anna', view: 'confirming' as const };
		await confirmLogin(state, d);
		expect(state.view).toBe('loading');
		expect(d.navigate).not.toHaveBeenCalled();
		expect(console.error).toHaveBeenCalled();
	});
});

describe('signing out', () => {
	it('removes the stored key and keeps token "", the same on a second time', async () => {
		host.secrets.set('api-key', 'kzv-anna');
		host.files.set(`${host.configDir}/.auth.yaml`, 'token: ""\nzuletzt: Anna\n');
		for (let i = 0; i < 2; i++) {
			await signOut();
			expect(host.secrets.has('api-key')).toBe(false);
			expect(host.files.get(`${host.configDir}/.auth.yaml`)).toBe('token: ""\nzuletzt: Anna\n');
			expect(await loadAuth()).toEqual({ token: '', zuletzt: 'Anna' });
		}
	});

	it('a key still in the file is removed as well', async () => {
		host.files.set(`${host.configDir}/.auth.yaml`, 'token: alt\n');
		await signOut();
		expect(host.secrets.has('api-key')).toBe(false);
		expect(host.files.get(`${host.configDir}/.auth.yaml`)).toBe('token: ""\n');
	});
});
