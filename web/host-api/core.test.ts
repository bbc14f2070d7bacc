import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
	currentLabels,
	invoke,
	isKzvHost,
	resultBytes,
	transformCallback,
	unregisterCallback
} from './core';
import { installBridgeDouble, type CommandDouble } from './bridge-double.ts';

// The bridge double, with each call's options as the page API handed them to the host.
function installDouble(commands: Record<string, CommandDouble>) {
	const bridge = installBridgeDouble(commands);
	return {
		get calls() {
			return bridge.calls.map(({ cmd, args, headers }) => ({ cmd, args, options: headers && { headers } }));
		},
		callbacks: bridge.callbacks,
		host: bridge.host
	};
}

describe('invoke', () => {
	afterEach(() => {
		delete (globalThis as { window?: unknown }).window;
	});

	it('passes the command, its arguments (an empty object by default) and the options', async () => {
		const bridge = installDouble({
			'plugin:app|version': () => '1.0.0',
			'plugin:fs|write_file': () => null
		});
		await expect(invoke<string>('plugin:app|version')).resolves.toBe('1.0.0');
		const bytes = new Uint8Array([1, 2, 3]);
		const options = { headers: { path: '%2Ftmp%2Fa.kzv', options: 'undefined' } };
		await expect(invoke('plugin:fs|write_file', bytes, options)).resolves.toBeNull();
		expect(bridge.calls).toEqual([
			{ cmd: 'plugin:app|version', args: {}, options: undefined },
			{ cmd: 'plugin:fs|write_file', args: bytes, options }
		]);
	});

	it('rejects with the host error text', async () => {
		installDouble({});
		await expect(invoke('plugin:fs|copy_file', { from: 'a', to: 'b' })).rejects.toBe(
			'Command plugin:fs|copy_file not allowed by ACL'
		);
	});

	it('resolves raw results as they arrive', async () => {
		const buffer = new Uint8Array([104, 105]).buffer;
		installDouble({ 'plugin:fs|read_file': () => buffer });
		const result = await invoke<ArrayBuffer>('plugin:fs|read_file', { path: '/x' });
		expect(result).toBe(buffer);
		expect(Array.from(resultBytes(result))).toEqual([104, 105]);
		expect(Array.from(resultBytes([104, 105]))).toEqual([104, 105]);
	});

	it('rejects with a clear error outside the host', async () => {
		expect(isKzvHost()).toBe(false);
		await expect(invoke('plugin:app|version')).rejects.toThrow(/not available/);
		expect(() => transformCallback(() => {})).toThrow(/not available/);
	});
});

describe('callbacks and labels', () => {
	let bridge: ReturnType<typeof installDouble>;
	beforeEach(() => {
		bridge = installDouble({});
	});
	afterEach(() => {
		delete (globalThis as { window?: unknown }).window;
	});

	it('registers and releases callbacks through the bridge', () => {
		const seen: unknown[] = [];
		const id = transformCallback<string>((value) => seen.push(value));
		bridge.host.runCallback(id, 'a');
		bridge.host.runCallback(id, 'b');
		expect(seen).toEqual(['a', 'b']);
		unregisterCallback(id);
		expect(bridge.callbacks.has(id)).toBe(false);

		const once = transformCallback<string>((value) => seen.push(value), true);
		bridge.host.runCallback(once, 'c');
		bridge.host.runCallback(once, 'd');
		expect(seen).toEqual(['a', 'b', 'c']);
	});

	it('knows the host and its labels', () => {
		expect(isKzvHost()).toBe(true);
		expect(currentLabels().currentWebview.label).toBe('main');
	});
});
