import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installHostDouble, type HostDouble } from '#signin/host-double.ts';
import { coreLayoutLoad } from './load.ts';

let host: HostDouble;

beforeEach(() => {
	host = installHostDouble();
});

afterEach(() => {
	host.uninstall();
});

describe('coreLayoutLoad', () => {
	it('on a first start makes the folders, writes both defaults and gives empty settings', async () => {
		expect(await coreLayoutLoad()).toEqual({ config: {}, auth: { token: '' } });
		expect(host.folders.has(host.configDir) && host.folders.has(host.dataDir)).toBe(true);
		expect(host.files.get(`${host.configDir}/config.yaml`)).toBe('{}\n');
		expect(host.files.get(`${host.configDir}/.auth.yaml`)).toBe('token: ""\n');
	});

	it('reads the config and moves a key found in .auth.yaml into the credential store', async () => {
		host.folders.add(host.configDir);
		host.files.set(`${host.configDir}/config.yaml`, 'farbe: blau\n');
		host.files.set(`${host.configDir}/.auth.yaml`, 'token: aus-der-datei\n');
		expect(await coreLayoutLoad()).toEqual({ config: { farbe: 'blau' }, auth: { token: 'aus-der-datei' } });
		expect(host.secrets.get('api-key')).toBe('aus-der-datei');
		expect(host.files.get(`${host.configDir}/.auth.yaml`)).toBe('token: ""\n');
	});

	it.each([
		['the folders', 'plugin:path|resolve_directory', 0],
		['the settings files', 'plugin:fs|read_text_file', 1]
	])('a failure of %s rejects with the host text', async (_name, cmd, filesRead) => {
		host.failNext(cmd, 'forbidden path: /x');
		await expect(coreLayoutLoad()).rejects.toBe('forbidden path: /x');
		// Nothing further is read once a step has failed.
		expect(host.calls.filter((c) => c.cmd === 'plugin:fs|read_text_file').length).toBe(filesRead);
		expect(host.calls.some((c) => c.cmd.startsWith('plugin:credentials'))).toBe(false);
	});
});
