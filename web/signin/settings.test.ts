import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHostDouble, type HostDouble } from './host-double.ts';
import {
	ensureAppDirs,
	ensureDir,
	loadAuth,
	loadConfig,
	parseSettings,
	saveAuth,
	writeDefaultAuth,
	writeDefaultConfig
} from './settings.ts';

let host: HostDouble;
const configFile = (name: string) => `${host.configDir}/${name}`;
const commandsOf = (h: HostDouble) => h.calls.map((c) => c.cmd);

beforeEach(() => {
	host = installHostDouble();
});

afterEach(() => {
	host.uninstall();
	vi.restoreAllMocks();
});

describe('application folders', () => {
	it('creates both folders on a first start, each with a plain exists and an mkdir with parents', async () => {
		await ensureAppDirs();
		expect(host.folders.has(host.configDir)).toBe(true);
		expect(host.folders.has(host.dataDir)).toBe(true);
		// Resolved one after the other, then made sure of at the same time.
		expect(host.calls.slice(0, 2)).toEqual([
			{ cmd: 'plugin:path|resolve_directory', args: { directory: 13 } },
			{ cmd: 'plugin:path|resolve_directory', args: { directory: 14 } }
		]);
		expect(host.calls.slice(2).map((c) => c.cmd)).toEqual([
			'plugin:fs|exists',
			'plugin:fs|exists',
			'plugin:fs|mkdir',
			'plugin:fs|mkdir'
		]);
		for (const call of host.calls.slice(2, 4)) {
			expect(call.args).toEqual({ path: expect.stringMatching(/^\//), options: undefined });
		}
		for (const call of host.calls.slice(4)) {
			expect(call.args).toEqual({ path: expect.stringMatching(/^\//), options: { recursive: true } });
		}
	});

	it('leaves existing folders alone', async () => {
		host.folders.add(host.configDir);
		host.folders.add(host.dataDir);
		await ensureAppDirs();
		expect(commandsOf(host)).not.toContain('plugin:fs|mkdir');
	});

	it('succeeds when both chains find one shared folder missing and race to create it', async () => {
		host.uninstall();
		const shared = '/home/anna/.config/com.veltranedb.kelvaro.desktop';
		host = installHostDouble({ configDir: shared, dataDir: shared });
		await expect(ensureAppDirs()).resolves.toBeUndefined();
		expect(host.folders.has(shared)).toBe(true);
		// Both creations were tried; the one that found the folder present counted as made.
		expect(commandsOf(host).filter((c) => c === 'plugin:fs|mkdir')).toHaveLength(2);
	});

	it('creates missing parents, as on a fresh account without ~/.local/share', async () => {
		await expect(ensureDir('/home/bert/.local/share/app')).resolves.toBeUndefined();
		expect(host.folders.has('/home/bert/.local/share/app')).toBe(true);
	});

	it('rejects with the host text when a folder can neither be made nor found', async () => {
		host.files.set('/home/anna/plain', 'x');
		await expect(ensureDir('/home/anna/plain/app')).rejects.toBe(
			'failed to create directory at path: /home/anna/plain/app with error: Not a directory (os error 20)'
		);
		host.failNext('plugin:fs|exists', 'forbidden path: /etc/app');
		await expect(ensureDir('/etc/app')).rejects.toBe('forbidden path: /etc/app');
	});
});

describe('config.yaml', () => {
	it('is created with "{}" and a line break when missing and reads as an empty map', async () => {
		host.folders.add(host.configDir);
		await expect(loadConfig()).resolves.toEqual({});
		expect(host.files.get(configFile('config.yaml'))).toBe('{}\n');
		const write = host.calls.find((c) => c.cmd === 'plugin:fs|write_text_file');
		expect(write?.headers).toEqual({ path: 'config.yaml', options: '{"baseDir":13}' });
		expect(host.calls.find((c) => c.cmd === 'plugin:fs|exists')?.args).toEqual({
			path: 'config.yaml',
			options: { baseDir: 13 }
		});
	});

	it('is read, not rewritten, when present', async () => {
		host.folders.add(host.configDir);
		host.files.set(configFile('config.yaml'), 'theme: dark\nrecent:\n  - a.kzv\n');
		await expect(loadConfig()).resolves.toEqual({ theme: 'dark', recent: ['a.kzv'] });
		expect(commandsOf(host)).not.toContain('plugin:fs|write_text_file');
	});

	it('passes the file-access failure on unchanged', async () => {
		host.failNext('plugin:fs|exists', 'forbidden path: config.yaml');
		await expect(loadConfig()).rejects.toBe('forbidden path: config.yaml');
	});
});

describe('reading settings text', () => {
	const asMap: [string, string, Record<string, unknown>][] = [
		['empty text', '', {}],
		['only a comment', '# nothing\n', {}],
		['a list', '- a\n- b\n', {}],
		['a scalar', 'just text\n', {}],
		['null', '~\n', {}],
		['a map', 'token: ""\nn: 3\n', { token: '', n: 3 }],
		['a byte-order mark is no content', '\uFEFFa: 1\n', { a: 1 }]
	];
	it.each(asMap)('%s', (_name, text, expected) => {
		expect(parseSettings(text)).toEqual(expected);
	});

	const refused: [string, string, RegExp][] = [
		['two documents', 'a: 1\n---\nb: 2\n', /multiple documents/],
		['a syntax error', 'a: [1, 2\n', /./],
		['a duplicate key', 'a: 1\na: 2\n', /unique/i]
	];
	it.each(refused)('refuses %s', (_name, text, message) => {
		expect(() => parseSettings(text)).toThrow(message);
	});

	it('sends warnings of the reader to the console', () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		expect(parseSettings('%FOO bar\n---\na: 1\n')).toEqual({ a: 1 });
		expect(warn).toHaveBeenCalledTimes(1);
	});

	it('a file with two documents fails the load', async () => {
		host.folders.add(host.configDir);
		host.files.set(configFile('.auth.yaml'), 'token: ""\n---\ntoken: x\n');
		await expect(loadAuth()).rejects.toThrow(/multiple documents/);
	});
});

describe('.auth.yaml and the API key', () => {
	beforeEach(() => {
		host.folders.add(host.configDir);
	});

	it('is created with token "" when missing and gives a signed-out state', async () => {
		await expect(loadAuth()).resolves.toEqual({ token: '' });
		expect(host.files.get(configFile('.auth.yaml'))).toBe('token: ""\n');
	});

	it('moves a key found in the file into the credential store, keeping the other keys', async () => {
		host.files.set(configFile('.auth.yaml'), 'token: key-from-file\nlastUser: Anna\n');
		await expect(loadAuth()).resolves.toEqual({ token: 'key-from-file', lastUser: 'Anna' });
		expect(host.secrets.get('api-key')).toBe('key-from-file');
		expect(host.files.get(configFile('.auth.yaml'))).toBe('token: ""\nlastUser: Anna\n');

		// A second load finds the key in the store and writes nothing.
		host.calls.length = 0;
		await expect(loadAuth()).resolves.toEqual({ token: 'key-from-file', lastUser: 'Anna' });
		expect(commandsOf(host)).not.toContain('plugin:fs|write_text_file');
		expect(commandsOf(host)).not.toContain('plugin:credentials|set');
	});

	it('a key in the file replaces the one stored before', async () => {
		host.secrets.set('api-key', 'old-key');
		host.files.set(configFile('.auth.yaml'), 'token: new-key\n');
		await expect(loadAuth()).resolves.toEqual({ token: 'new-key' });
		expect(host.secrets.get('api-key')).toBe('new-key');
	});

	it('keeps the key in the file when the credential store refuses it', async () => {
		host.files.set(configFile('.auth.yaml'), 'token: key-from-file\n');
		host.failNext('plugin:credentials|set', 'the credential store is locked');
		await expect(loadAuth()).rejects.toBe('the credential store is locked');
		expect(host.files.get(configFile('.auth.yaml'))).toBe('token: key-from-file\n');
	});

	it('gives the stored key while the file holds token ""', async () => {
		host.files.set(configFile('.auth.yaml'), 'token: ""\n');
		host.secrets.set('api-key', 'stored-key');
		await expect(loadAuth()).resolves.toEqual({ token: 'stored-key' });
	});

	it('a file without token still gives one', async () => {
		host.files.set(configFile('.auth.yaml'), '{}\n');
		await expect(loadAuth()).resolves.toEqual({ token: '' });
	});

	it('saving a key stores it and writes token "" with the other keys unchanged', async () => {
		await saveAuth({ token: 'typed-key', lastUser: 'Anna', window: { width: 800 } });
		expect(host.secrets.get('api-key')).toBe('typed-key');
		expect(host.files.get(configFile('.auth.yaml'))).toBe(
			'token: ""\nlastUser: Anna\nwindow:\n  width: 800\n'
		);
		await expect(loadAuth()).resolves.toEqual({
			token: 'typed-key',
			lastUser: 'Anna',
			window: { width: 800 }
		});
	});

	it('signing out removes the stored key, and the next load gives ""', async () => {
		host.secrets.set('api-key', 'typed-key');
		host.files.set(configFile('.auth.yaml'), 'token: ""\n');
		const auth = await loadAuth();
		await saveAuth({ ...auth, token: '' });
		expect(host.secrets.has('api-key')).toBe(false);
		expect(host.files.get(configFile('.auth.yaml'))).toBe('token: ""\n');
		await expect(loadAuth()).resolves.toEqual({ token: '' });
		// Signing out twice leaves the same state.
		await saveAuth({ token: '' });
		expect(host.secrets.has('api-key')).toBe(false);
	});

	it('default writers write their texts through the file headers', async () => {
		await writeDefaultConfig();
		await writeDefaultAuth();
		expect(host.calls.map((c) => c.headers)).toEqual([
			{ path: 'config.yaml', options: '{"baseDir":13}' },
			{ path: '.auth.yaml', options: '{"baseDir":13}' }
		]);
		expect(host.calls.map((c) => new TextDecoder().decode(c.args as Uint8Array))).toEqual([
			'{}\n',
			'token: ""\n'
		]);
	});
});
