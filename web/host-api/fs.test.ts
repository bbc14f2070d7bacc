import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
	BaseDirectory,
	exists,
	mkdir,
	readFile,
	readTextFile,
	remove,
	writeFile,
	writeTextFile
} from './fs.ts';
import { installBridgeDouble, type CommandDouble, type RecordedCall } from './bridge-double.ts';

// The bridge double: each command answers from a table; an unknown one is refused as the grant
// check would refuse it. Every call is recorded as the host would receive it.
let calls: RecordedCall[] = [];
let answers: Record<string, CommandDouble> = {};

beforeEach(() => {
	const bridge = installBridgeDouble({});
	calls = bridge.calls;
	answers = bridge.commands;
});

afterEach(() => {
	delete (globalThis as { window?: unknown }).window;
});

const bytesOf = (...values: number[]) => new Uint8Array(values).buffer;

describe('queries and folder commands', () => {
	it('sends the path and the options under their camel-case keys', async () => {
		answers['plugin:fs|exists'] = () => false;
		answers['plugin:fs|mkdir'] = () => null;
		answers['plugin:fs|remove'] = () => null;
		await expect(exists('config.yaml', { baseDir: BaseDirectory.AppConfig })).resolves.toBe(false);
		await expect(mkdir('/data/app', { recursive: true })).resolves.toBeUndefined();
		await expect(remove(new URL('file:///data/app/kelvaro.db'))).resolves.toBeUndefined();
		expect(calls).toEqual([
			{ cmd: 'plugin:fs|exists', args: { path: 'config.yaml', options: { baseDir: 13 } } },
			{ cmd: 'plugin:fs|mkdir', args: { path: '/data/app', options: { recursive: true } } },
			{ cmd: 'plugin:fs|remove', args: { path: 'file:///data/app/kelvaro.db', options: undefined } }
		]);
	});

	it("rejects with the host's error text", async () => {
		answers['plugin:fs|exists'] = () => {
			throw 'forbidden path: /etc/passwd';
		};
		await expect(exists('/etc/passwd')).rejects.toBe('forbidden path: /etc/passwd');
		await expect(remove('/x')).rejects.toBe('Command plugin:fs|remove not allowed by ACL');
	});
});

describe('readers', () => {
	it('hand over the bytes from either transport', async () => {
		const cases: [unknown, number[]][] = [
			[bytesOf(0, 1, 255), [0, 1, 255]], // endpoint: ArrayBuffer
			[[0, 1, 255], [0, 1, 255]], // fallback channel: byte values
			[bytesOf(), []]
		];
		for (const [answer, expected] of cases) {
			answers['plugin:fs|read_file'] = () => answer;
			const bytes = await readFile('/in/a.kzv');
			expect(bytes).toBeInstanceOf(Uint8Array);
			expect([...bytes]).toEqual(expected);
		}
		expect(calls[0]).toEqual({ cmd: 'plugin:fs|read_file', args: { path: '/in/a.kzv', options: undefined } });
	});

	it('decode text as UTF-8 with replacement, dropping only a leading byte-order mark', async () => {
		const cases: [number[], string][] = [
			[[0x47, 0x72, 0xc3, 0xb6, 0xc3, 0x9f, 0x65], 'Größe'],
			[[0xef, 0xbb, 0xbf, 0x61, 0x09, 0x62], 'a\tb'],
			[[0x61, 0xef, 0xbb, 0xbf, 0x62], 'a\ufeffb'],
			[[0x47, 0x72, 0xf6, 0xdf, 0x65], 'Gr\ufffd\ufffde'], // Latin-1 bytes
			[[0x61, 0xe2, 0x82], 'a\ufffd'], // a cut-off sequence: one replacement
			[[], '']
		];
		for (const [bytes, text] of cases) {
			answers['plugin:fs|read_text_file'] = () => bytesOf(...bytes);
			await expect(readTextFile('roles.tsv')).resolves.toBe(text);
		}
		answers['plugin:fs|read_text_file'] = () => [0xef, 0xbb, 0xbf, 0x78];
		await expect(readTextFile('.auth.yaml', { baseDir: BaseDirectory.AppConfig })).resolves.toBe('x');
		expect(calls.at(-1)).toEqual({
			cmd: 'plugin:fs|read_text_file',
			args: { path: '.auth.yaml', options: { baseDir: 13 } }
		});
	});
});

describe('writers', () => {
	beforeEach(() => {
		answers['plugin:fs|write_file'] = () => null;
		answers['plugin:fs|write_text_file'] = () => null;
	});

	it('send raw bytes with the path percent-encoded and the options as JSON text', async () => {
		const data = new Uint8Array([0x81, 0xa1, 0x61]);
		await writeFile('/home/u/Rollen & Stimmen/Folge #1?.kzv', data);
		await writeFile('/tmp/b.kzv', data, { append: true, createNew: false });
		const [plain, withOptions] = calls;
		expect(plain.cmd).toBe('plugin:fs|write_file');
		expect(plain.args).toBe(data);
		expect(plain.headers).toEqual({
			path: '%2Fhome%2Fu%2FRollen%20%26%20Stimmen%2FFolge%20%231%3F.kzv',
			options: 'undefined'
		});
		expect(withOptions.headers).toEqual({
			path: '%2Ftmp%2Fb.kzv',
			options: '{"append":true,"createNew":false}'
		});
	});

	it('send text as its UTF-8 bytes', async () => {
		await writeTextFile('config.yaml', 'name: Jürgen\n', { baseDir: BaseDirectory.AppConfig });
		await writeTextFile(new URL('file:///tmp/%C3%A4.txt'), '');
		const [text, url] = calls;
		expect(text.cmd).toBe('plugin:fs|write_text_file');
		expect(text.args).toBeInstanceOf(Uint8Array);
		expect([...(text.args as Uint8Array)]).toEqual([...new TextEncoder().encode('name: Jürgen\n')]);
		expect(text.headers).toEqual({ path: 'config.yaml', options: '{"baseDir":13}' });
		expect(url.headers?.path).toBe('file%3A%2F%2F%2Ftmp%2F%25C3%25A4.txt');
		expect((url.args as Uint8Array).length).toBe(0);
	});

	it("reject with the host's error text", async () => {
		answers['plugin:fs|write_file'] = () => {
			throw 'forbidden path: /tmp/x.kzv';
		};
		await expect(writeFile('/tmp/x.kzv', new Uint8Array())).rejects.toBe('forbidden path: /tmp/x.kzv');
	});
});

describe('BaseDirectory', () => {
	it('numbers the folders as the host does', () => {
		const expected: [keyof typeof BaseDirectory, number][] = [
			['Audio', 1],
			['Cache', 2],
			['Config', 3],
			['Data', 4],
			['LocalData', 5],
			['Document', 6],
			['Download', 7],
			['Picture', 8],
			['Public', 9],
			['Video', 10],
			['Resource', 11],
			['Temp', 12],
			['AppConfig', 13],
			['AppData', 14],
			['AppLocalData', 15],
			['AppCache', 16],
			['AppLog', 17],
			['Desktop', 18],
			['Executable', 19],
			['Font', 20],
			['Home', 21],
			['Runtime', 22],
			['Template', 23]
		];
		for (const [name, number] of expected) expect(BaseDirectory[name]).toBe(number);
	});
});
