import { beforeEach, describe, expect, it, vi } from 'vitest';

// An in-memory stand-in for the host's file-access service: a map from path to bytes, with the
// service's error texts for paths it does not have or may not touch.
const files = new Map<string, Uint8Array>();
const forbidden = new Set<string>();

vi.mock('#host-api/fs.ts', () => ({
	writeFile: vi.fn(async (path: string, data: Uint8Array, ...rest: unknown[]) => {
		if (rest.length > 0) throw new Error('no write options expected');
		if (forbidden.has(path)) throw `forbidden path: ${path}`;
		files.set(path, new Uint8Array(data));
	}),
	readFile: vi.fn(async (path: string) => {
		if (forbidden.has(path)) throw `forbidden path: ${path}`;
		const data = files.get(path);
		if (data === undefined) throw `failed to open file at path: ${path} with error: No such file or directory (os error 2)`;
		return new Uint8Array(data);
	})
}));

import { readFile, writeFile } from '#host-api/fs.ts';
import { readKzvFile, writeKzvFile } from './file.ts';
import { KzvDecodeError, encodeKzvDocument } from './codec.ts';
import { emptyKzvDocument, type KzvDocument } from './types.ts';

const document: KzvDocument = {
	...emptyKzvDocument(),
	mediaId: 812,
	namedRoles: [
		{
			roleName: 'Käpt’n Blaubär',
			germanVoice: 'Wolfgang Völz',
			originalVoice: '',
			roleType: 'main',
			sourceQuality: null,
			episodes: '1-3',
			personLink: 57,
			personLinkName: 'Wolfgang Völz'
		}
	],
	flags: [{ flag: 'Vollständig', value: true }]
};

beforeEach(() => {
	files.clear();
	forbidden.clear();
	vi.mocked(writeFile).mockClear();
	vi.mocked(readFile).mockClear();
});

describe('writeKzvFile', () => {
	it('hands the encoded bytes to the service with the path and no options', async () => {
		await expect(writeKzvFile(document, '/home/anna/Serie.kzv')).resolves.toBeUndefined();
		expect(vi.mocked(writeFile).mock.calls).toEqual([['/home/anna/Serie.kzv', encodeKzvDocument(document)]]);
	});

	it('replaces the content of an existing file', async () => {
		files.set('/tmp/a.kzv', new Uint8Array(5000).fill(7));
		await writeKzvFile(emptyKzvDocument(), '/tmp/a.kzv');
		expect(files.get('/tmp/a.kzv')).toEqual(encodeKzvDocument(emptyKzvDocument()));
	});

	it("fails with the service's error text", async () => {
		forbidden.add('/etc/a.kzv');
		await expect(writeKzvFile(document, '/etc/a.kzv')).rejects.toBe('forbidden path: /etc/a.kzv');
	});
});

describe('readKzvFile', () => {
	it('reads back what writeKzvFile wrote', async () => {
		await writeKzvFile(document, '/tmp/serie.kzv');
		await expect(readKzvFile('/tmp/serie.kzv')).resolves.toStrictEqual(document);
		expect(vi.mocked(readFile).mock.calls).toEqual([['/tmp/serie.kzv']]);
	});

	it('returns a value that is not a document unchanged', async () => {
		files.set('/tmp/list.kzv', new Uint8Array([0x92, 0x01, 0xa1, 0x78]));
		await expect(readKzvFile('/tmp/list.kzv')).resolves.toEqual([1, 'x']);
	});

	it.each([
		['an empty file', new Uint8Array()],
		['a document followed by one more byte', new Uint8Array([...encodeKzvDocument(document), 0xc0])],
		['a document cut short', encodeKzvDocument(document).subarray(0, 40)]
	])('fails for %s', async (_, bytes) => {
		files.set('/tmp/bad.kzv', bytes);
		await expect(readKzvFile('/tmp/bad.kzv')).rejects.toThrow();
	});

	it.each([
		['an empty file', new Uint8Array(), true, RangeError],
		['a document cut short', encodeKzvDocument(document).subarray(0, 40), false, RangeError],
		['the reserved byte 0xc1', new Uint8Array([0xc1]), false, Error]
	])('names %s as a decoding failure, with the decoder\'s error as its cause', async (_, bytes, empty, causeType) => {
		files.set('/tmp/bad.kzv', bytes);
		const failure = await readKzvFile('/tmp/bad.kzv').catch((error: unknown) => error);
		expect(failure).toBeInstanceOf(KzvDecodeError);
		const { empty: isEmpty, cause, message } = failure as KzvDecodeError;
		expect(isEmpty).toBe(empty);
		expect(cause).toBeInstanceOf(causeType);
		expect(message).toContain((cause as Error).message);
	});

	it("fails with the service's error text when the file cannot be read", async () => {
		await expect(readKzvFile('/tmp/missing.kzv')).rejects.toMatch(/^failed to open file at path: \/tmp\/missing\.kzv/);
	});
});
