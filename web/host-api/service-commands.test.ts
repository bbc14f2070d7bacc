// The small page API modules: each function sends one host command with its arguments and
// hands back the host's answer (or its error text).
import { afterEach, describe, expect, it } from 'vitest';
import { getVersion } from './app.ts';
import { installBridgeDouble, type BridgeDouble } from './bridge-double.ts';
import { API_KEY_ENTRY, deleteSecret, getSecret, setSecret } from './credentials.ts';
import { message, save } from './dialog.ts';
import { basename, BaseDirectory, join, resolveDirectory } from './path.ts';
import { close, minimize, toggleMaximize } from './window.ts';

let bridge: BridgeDouble;
afterEach(() => bridge?.uninstall());

interface Case {
	name: string;
	run: () => Promise<unknown>;
	cmd: string;
	args: Record<string, unknown>;
	answer: unknown;
	result: unknown;
}

const cases: Case[] = [
	{
		name: 'resolveDirectory 13',
		run: () => resolveDirectory(BaseDirectory.AppConfig),
		cmd: 'plugin:path|resolve_directory',
		args: { directory: 13 },
		answer: '/home/u/.config/app',
		result: '/home/u/.config/app'
	},
	{
		name: 'resolveDirectory 14 with a path',
		run: () => resolveDirectory(BaseDirectory.AppData, 'kelvaro.db'),
		cmd: 'plugin:path|resolve_directory',
		args: { directory: 14, path: 'kelvaro.db' },
		answer: '/d/kelvaro.db',
		result: '/d/kelvaro.db'
	},
	{
		name: 'join',
		run: () => join('/d', 'kelvaro.db'),
		cmd: 'plugin:path|join',
		args: { paths: ['/d', 'kelvaro.db'] },
		answer: '/d/kelvaro.db',
		result: '/d/kelvaro.db'
	},
	{
		name: 'join of nothing',
		run: () => join(),
		cmd: 'plugin:path|join',
		args: { paths: [] },
		answer: '.',
		result: '.'
	},
	{
		name: 'basename',
		run: () => basename('/in/liste.tsv'),
		cmd: 'plugin:path|basename',
		args: { path: '/in/liste.tsv' },
		answer: 'liste.tsv',
		result: 'liste.tsv'
	},
	{
		name: 'basename with ext',
		run: () => basename('/in/liste.tsv', '.tsv'),
		cmd: 'plugin:path|basename',
		args: { path: '/in/liste.tsv', ext: '.tsv' },
		answer: 'liste',
		result: 'liste'
	},
	{
		name: 'getVersion',
		run: () => getVersion(),
		cmd: 'plugin:app|version',
		args: {},
		answer: '1.0.0',
		result: '1.0.0'
	},
	{
		name: 'minimize',
		run: () => minimize(),
		cmd: 'plugin:window|minimize',
		args: { label: 'main' },
		answer: null,
		result: undefined
	},
	{
		name: 'toggleMaximize',
		run: () => toggleMaximize(),
		cmd: 'plugin:window|toggle_maximize',
		args: { label: 'main' },
		answer: null,
		result: undefined
	},
	{
		name: 'close',
		run: () => close(),
		cmd: 'plugin:window|close',
		args: { label: 'main' },
		answer: null,
		result: undefined
	},
	{
		name: 'message as the title bar sends it',
		run: () => message('meow', { title: '🐱 car', kind: 'info' }),
		cmd: 'plugin:dialog|message',
		args: { message: 'meow', title: '🐱 car', kind: 'info' },
		answer: 'Ok',
		result: 'Ok'
	},
	{
		name: 'message with a custom button',
		run: () => message('x', { okLabel: 'Weiter', buttons: { OkCancelCustom: ['Ja', 'Nein'] } }),
		cmd: 'plugin:dialog|message',
		args: { message: 'x', okButtonLabel: 'Weiter', buttons: { OkCancelCustom: ['Ja', 'Nein'] } },
		answer: 'Nein',
		result: 'Nein'
	},
	{
		name: 'save as the converter sends it',
		run: () =>
			save({
				filters: [{ name: 'KZV Datei', extensions: ['kzv'] }],
				canCreateDirectories: true,
				defaultPath: 'liste.kzv'
			}),
		cmd: 'plugin:dialog|save',
		args: {
			options: {
				filters: [{ name: 'KZV Datei', extensions: ['kzv'] }],
				canCreateDirectories: true,
				defaultPath: 'liste.kzv'
			}
		},
		answer: '/home/u/liste.kzv',
		result: '/home/u/liste.kzv'
	},
	{
		name: 'save cancelled',
		run: () => save(),
		cmd: 'plugin:dialog|save',
		args: { options: {} },
		answer: null,
		result: null
	},
	{
		name: 'getSecret',
		run: () => getSecret(API_KEY_ENTRY),
		cmd: 'plugin:credentials|get',
		args: { name: 'api-key' },
		answer: 'k-123',
		result: 'k-123'
	},
	{
		name: 'getSecret of nothing stored',
		run: () => getSecret(API_KEY_ENTRY),
		cmd: 'plugin:credentials|get',
		args: { name: 'api-key' },
		answer: null,
		result: null
	},
	{
		name: 'setSecret',
		run: () => setSecret(API_KEY_ENTRY, 'k-123'),
		cmd: 'plugin:credentials|set',
		args: { name: 'api-key', secret: 'k-123' },
		answer: null,
		result: undefined
	},
	{
		name: 'deleteSecret',
		run: () => deleteSecret(API_KEY_ENTRY),
		cmd: 'plugin:credentials|delete',
		args: { name: 'api-key' },
		answer: null,
		result: undefined
	}
];

describe('page API commands', () => {
	for (const c of cases) {
		it(c.name, async () => {
			bridge = installBridgeDouble({ [c.cmd]: () => c.answer });
			await expect(c.run()).resolves.toEqual(c.result);
			expect(bridge.calls).toEqual([{ cmd: c.cmd, args: c.args }]);
		});
	}

	it('window commands name the window this page belongs to', async () => {
		bridge = installBridgeDouble({ 'plugin:window|minimize': () => null }, { window: 'second', webview: 'w' });
		await minimize();
		expect(bridge.calls[0].args).toEqual({ label: 'second' });
	});

	it('host errors reach the caller as the host wrote them', async () => {
		bridge = installBridgeDouble({
			'plugin:path|basename': () => {
				throw 'path does not have a basename';
			},
			'plugin:credentials|set': () => {
				throw 'the system credential store is locked';
			}
		});
		await expect(basename('/')).rejects.toBe('path does not have a basename');
		await expect(setSecret(API_KEY_ENTRY, 'k')).rejects.toBe('the system credential store is locked');
	});
});
