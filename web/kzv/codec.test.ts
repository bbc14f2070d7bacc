import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { ExtData } from '@msgpack/msgpack';
import { decodeKzvValue, encodeKzvDocument } from './codec.ts';
import { emptyKzvDocument, type KzvDocument } from './types.ts';
import { kzvDocument, namedRole } from './testdata/documents.ts';

const utf8 = new TextEncoder();

function hex(text: string): number[] {
	return text
		.split(/\s+/)
		.filter(Boolean)
		.map((byte) => Number.parseInt(byte, 16));
}

// A fixstr written by hand, independent of the encoder under test.
function fixstr(text: string): number[] {
	const bytes = [...utf8.encode(text)];
	if (bytes.length > 31) throw new Error('fixture string too long for a fixstr');
	return [0xa0 | bytes.length, ...bytes];
}

function indexOfBytes(haystack: Uint8Array, needle: number[], from = 0): number {
	outer: for (let i = from; i + needle.length <= haystack.length; i++) {
		for (let j = 0; j < needle.length; j++) if (haystack[i + j] !== needle[j]) continue outer;
		return i;
	}
	return -1;
}

// The bytes that directly follow the first occurrence of `key`.
function bytesAfter(bytes: Uint8Array, key: number[], count: number): number[] {
	const at = indexOfBytes(bytes, key);
	expect(at).toBeGreaterThanOrEqual(0);
	return [...bytes.subarray(at + key.length, at + key.length + count)];
}

describe('.kzv bytes', () => {
	const example = kzvDocument({
		mediaId: 300,
		namedRoles: [
			namedRole('Anna', {
				germanVoice: 'Lena Weiß',
				roleType: 'main',
				sourceQuality: 'confirmed',
				personLink: 57,
				personLinkName: 'Lena Weiß'
			})
		],
		flags: [{ flag: 'Synchro', value: true }]
	});

	it('writes the whole example document byte for byte', () => {
		const expected = [
			0x88,
			...fixstr('mediaId'), ...hex('cd 01 2c'),
			...fixstr('namedRoles'), 0x91, 0x88,
			...fixstr('roleName'), ...fixstr('Anna'),
			...fixstr('germanVoice'), ...fixstr('Lena Weiß'),
			...fixstr('originalVoice'), 0xc0,
			...fixstr('roleType'), ...fixstr('main'),
			...fixstr('sourceQuality'), ...fixstr('confirmed'),
			...fixstr('episodes'), 0xc0,
			...fixstr('personLink'), 0x39,
			...fixstr('personLinkName'), ...fixstr('Lena Weiß'),
			...fixstr('ensembleRoles'), 0x90,
			...fixstr('crewRoles'), 0x90,
			...fixstr('studios'), 0x90,
			...fixstr('publishers'), 0x90,
			...fixstr('metadata'), 0x90,
			...fixstr('flags'), 0x91, 0x82, ...fixstr('flag'), ...fixstr('Synchro'), ...fixstr('value'), 0xc3
		];
		expect([...encodeKzvDocument(example)]).toEqual(expected);
	});

	it('holds the excerpts of the format description in file order', () => {
		const bytes = encodeKzvDocument(example);
		const excerpts = [
			'88',
			'a7 6d 65 64 69 61 49 64',
			'cd 01 2c',
			'aa 6e 61 6d 65 64 52 6f 6c 65 73',
			'91',
			'88',
			'a8 72 6f 6c 65 4e 61 6d 65',
			'ad 6f 72 69 67 69 6e 61 6c 56 6f 69 63 65 c0',
			'aa 70 65 72 73 6f 6e 4c 69 6e 6b 39',
			'ad 65 6e 73 65 6d 62 6c 65 52 6f 6c 65 73 90',
			'a5 66 6c 61 67 73 91 82 a4 66 6c 61 67',
			'a5 76 61 6c 75 65 c3'
		];
		let at = 0;
		for (const excerpt of excerpts) {
			const found = indexOfBytes(bytes, hex(excerpt), at);
			expect(found, excerpt).toBeGreaterThanOrEqual(at);
			at = found + hex(excerpt).length;
		}
		expect(at).toBe(bytes.length);
	});

	it.each([
		[0, '00'],
		[127, '7f'],
		[128, 'cc 80'],
		[255, 'cc ff'],
		[256, 'cd 01 00'],
		[65535, 'cd ff ff'],
		[65536, 'ce 00 01 00 00'],
		[4294967295, 'ce ff ff ff ff'],
		[4294967296, 'cf 00 00 00 01 00 00 00 00'],
		[Number.MAX_SAFE_INTEGER, 'cf 00 1f ff ff ff ff ff ff']
	])('writes the integer %d as %s', (value, form) => {
		const withMediaId = encodeKzvDocument(kzvDocument({ mediaId: value }));
		expect(bytesAfter(withMediaId, fixstr('mediaId'), hex(form).length)).toEqual(hex(form));
		const withLink = encodeKzvDocument(kzvDocument({ namedRoles: [namedRole('A', { personLink: value })] }));
		expect(bytesAfter(withLink, fixstr('personLink'), hex(form).length)).toEqual(hex(form));
	});

	it.each([
		['empty', '', 'a0'],
		['31 bytes with umlauts', 'ü'.repeat(15) + 'a', 'bf'],
		['32 bytes with umlauts', 'ü'.repeat(16), 'd9 20'],
		['255 bytes', 'ä'.repeat(127) + 'a', 'd9 ff'],
		['256 bytes', 'ä'.repeat(128), 'da 01 00'],
		['65535 bytes', 'ö'.repeat(32767) + 'o', 'da ff ff'],
		['65536 bytes', 'ö'.repeat(32768), 'db 00 01 00 00']
	])('writes a text of %s with the header %s', (_, text, header) => {
		const bytes = encodeKzvDocument(kzvDocument({ metadata: [{ key: 'K', value: text }] }));
		const start = indexOfBytes(bytes, fixstr('value')) + fixstr('value').length;
		expect([...bytes.subarray(start, start + hex(header).length)]).toEqual(hex(header));
		const body = bytes.subarray(start + hex(header).length, start + hex(header).length + utf8.encode(text).length);
		expect(new TextDecoder().decode(body)).toBe(text);
	});

	it.each([
		[0, '90'],
		[15, '9f'],
		[16, 'dc 00 10'],
		[65535, 'dc ff ff'],
		[65536, 'dd 00 01 00 00']
	])('writes a list of %d entries with the header %s', (count, header) => {
		const flags = Array.from({ length: count }, () => ({ flag: 'F', value: false }));
		const bytes = encodeKzvDocument(kzvDocument({ flags }));
		expect(bytesAfter(bytes, fixstr('flags'), hex(header).length)).toEqual(hex(header));
	});

	it('writes every field of every entry type, in order, as a fixmap of its size', () => {
		const full = kzvDocument({
			namedRoles: [namedRole('R')],
			ensembleRoles: [{ germanVoice: 'G', episodes: null, sourceQuality: null, note: null, personLink: null, personLinkName: null }],
			crewRoles: [{ role: 'C', person: null, episodes: null, sourceQuality: null, note: null, personLink: null, personLinkName: null }],
			studios: [{ companyName: 'S', episodes: null, note: null }],
			publishers: [{ companyName: 'P', episodes: null, note: null }],
			metadata: [{ key: 'K', value: null }],
			flags: [{ flag: 'F', value: false }]
		});
		const expectedKeys: [string, string[]][] = [
			['namedRoles', ['roleName', 'germanVoice', 'originalVoice', 'roleType', 'sourceQuality', 'episodes', 'personLink', 'personLinkName']],
			['ensembleRoles', ['germanVoice', 'episodes', 'sourceQuality', 'note', 'personLink', 'personLinkName']],
			['crewRoles', ['role', 'person', 'episodes', 'sourceQuality', 'note', 'personLink', 'personLinkName']],
			['studios', ['companyName', 'episodes', 'note']],
			['publishers', ['companyName', 'episodes', 'note']],
			['metadata', ['key', 'value']],
			['flags', ['flag', 'value']]
		];
		const bytes = encodeKzvDocument(full);
		for (const [list, keys] of expectedKeys) {
			const at = indexOfBytes(bytes, [...fixstr(list), 0x91]) + fixstr(list).length + 1;
			expect(bytes[at], list).toBe(0x80 | keys.length);
			let pos = at + 1;
			for (const [i, key] of keys.entries()) {
				expect([...bytes.subarray(pos, pos + fixstr(key).length)], `${list}.${key}`).toEqual(fixstr(key));
				pos += fixstr(key).length;
				// The key cell holds a one-letter text, every other field is absent, a flag is false.
				const valueLength = i === 0 ? 2 : 1;
				pos += valueLength;
			}
		}
	});

	it('writes missing fields and undefined values as nil, so every key is always present', () => {
		const loose = {
			...emptyKzvDocument(),
			mediaId: undefined,
			namedRoles: [{ roleName: 'Anna', personLink: undefined }]
		} as unknown as KzvDocument;
		const bytes = encodeKzvDocument(loose);
		expect(bytesAfter(bytes, fixstr('mediaId'), 1)).toEqual([0xc0]);
		expect(decodeKzvValue(bytes)).toEqual(kzvDocument({ namedRoles: [namedRole('Anna')] }));
	});

	it('keeps absent and empty texts apart through writing and reading', () => {
		const original = kzvDocument({
			namedRoles: [namedRole('Anna', { germanVoice: '', originalVoice: null, roleType: 'Hauptrolle' })]
		});
		const bytes = encodeKzvDocument(original);
		expect(bytesAfter(bytes, fixstr('germanVoice'), 1)).toEqual([0xa0]);
		expect(bytesAfter(bytes, fixstr('originalVoice'), 1)).toEqual([0xc0]);
		const read = decodeKzvValue(bytes) as KzvDocument;
		expect(read).toStrictEqual(original);
		expect(read.mediaId).toBeNull();
		expect(read.namedRoles[0].germanVoice).toBe('');
		expect(read.namedRoles[0].originalVoice).toBeNull();
		expect(read.namedRoles[0].roleType).toBe('Hauptrolle');
	});

	it('writes a lone surrogate as the replacement character, keeping the file valid UTF-8', () => {
		const bytes = encodeKzvDocument(kzvDocument({ metadata: [{ key: 'K', value: 'a\ud800b' }] }));
		expect(bytesAfter(bytes, fixstr('value'), 6)).toEqual(hex('a5 61 ef bf bd 62'));
	});
});

describe('reading .kzv bytes', () => {
	it.each([
		['an empty file', ''],
		['a valid document with one byte appended', 'SELF 00'],
		['a value cut short', '92 01'],
		['a string cut short', 'a3 61 62'],
		['the reserved byte 0xc1', 'c1'],
		['the reserved byte inside a list', '91 c1'],
		['a map key that is nil', '81 c0 01'],
		['a map key that is a list', '81 90 01'],
		['a map key that is true', '81 c3 01'],
		['two values', '01 02']
	])('refuses %s', (_, bytes) => {
		const input =
			bytes.startsWith('SELF')
				? new Uint8Array([...encodeKzvDocument(emptyKzvDocument()), ...hex(bytes.slice(4))])
				: new Uint8Array(hex(bytes));
		expect(() => decodeKzvValue(input)).toThrow();
	});

	it.each<[string, string, unknown]>([
		['a small integer', '2a', 42],
		['a negative integer', 'd0 80', -128],
		['nil', 'c0', null],
		['false', 'c2', false],
		['a list', '93 01 a1 61 c0', [1, 'a', null]],
		['a map with other keys', '81 a1 78 01', { x: 1 }],
		['a map with number keys', '82 01 a1 61 02 a1 62', { 1: 'a', 2: 'b' }],
		['a map with number keys in the 64-bit and float forms', '83 cf 00 00 00 00 00 00 00 05 a1 61 d3 ff ff ff ff ff ff ff ff a1 62 cb 3f f8 00 00 00 00 00 00 a1 63', { 5: 'a', '-1': 'b', '1.5': 'c' }],
		['a map key beyond exact numbers, kept exactly', '81 cf ff ff ff ff ff ff ff ff c0', { '18446744073709551615': null }],
		['a float', 'cb 3f f8 00 00 00 00 00 00', 1.5],
		['a uint 64 within exact numbers', 'cf 00 00 00 01 00 00 00 00', 4294967296],
		['the largest uint 64, exactly', 'cf ff ff ff ff ff ff ff ff', 18446744073709551615n],
		['the smallest int 64, exactly', 'd3 80 00 00 00 00 00 00 00', -9223372036854775808n],
		['a bin value', 'c4 02 01 02', new Uint8Array([1, 2])],
		['an ext value of the timestamp type, untouched', 'd6 ff 00 00 00 01', new ExtData(-1, new Uint8Array([0, 0, 0, 1]))],
		['an ext value that no codec knows', 'd4 ff 07', new ExtData(-1, new Uint8Array([7]))],
		['big integers nested in lists and maps', '91 81 a1 6e cf ff ff ff ff ff ff ff ff', [{ n: 18446744073709551615n }]]
	])('returns %s unchanged', (_, bytes, value) => {
		expect(decodeKzvValue(new Uint8Array(hex(bytes)))).toEqual(value);
	});

	it('reads lists nested far deeper than the call stack', () => {
		const depth = 200_000;
		const bytes = new Uint8Array(depth + 1).fill(0x91);
		bytes[depth] = 0xcf;
		const withBig = new Uint8Array([...bytes, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff]);
		let value = decodeKzvValue(withBig);
		for (let i = 0; i < depth; i++) value = (value as unknown[])[0];
		expect(value).toBe(18446744073709551615n);
	});
});

// An independent reader that accepts only the forms a written `.kzv` file may use, each in its
// smallest size, and gives back the value it read.
const LARGER_FORMS: Record<number, { size: number; above: number; kind: 'uint' | 'str' | 'array' | 'map' }> = {
	0xcc: { size: 1, above: 0x7f, kind: 'uint' },
	0xcd: { size: 2, above: 0xff, kind: 'uint' },
	0xce: { size: 4, above: 0xffff, kind: 'uint' },
	0xcf: { size: 8, above: 0xffffffff, kind: 'uint' },
	0xd9: { size: 1, above: 31, kind: 'str' },
	0xda: { size: 2, above: 0xff, kind: 'str' },
	0xdb: { size: 4, above: 0xffff, kind: 'str' },
	0xdc: { size: 2, above: 15, kind: 'array' },
	0xdd: { size: 4, above: 0xffff, kind: 'array' },
	0xde: { size: 2, above: 15, kind: 'map' },
	0xdf: { size: 4, above: 0xffff, kind: 'map' }
};

function readStrict(bytes: Uint8Array): unknown {
	const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
	let pos = 0;
	const uint = (size: number): number => {
		if (pos + size > bytes.length) throw new Error('truncated');
		const n =
			size === 1 ? view.getUint8(pos) : size === 2 ? view.getUint16(pos) : size === 4 ? view.getUint32(pos) : Number(view.getBigUint64(pos));
		pos += size;
		return n;
	};
	const text = (length: number): string => {
		if (pos + length > bytes.length) throw new Error('truncated');
		const out = new TextDecoder('utf-8', { fatal: true }).decode(bytes.subarray(pos, pos + length));
		pos += length;
		return out;
	};
	const list = (n: number): unknown[] => Array.from({ length: n }, () => value());
	const map = (n: number): Record<string, unknown> => {
		const out: Record<string, unknown> = {};
		for (let i = 0; i < n; i++) {
			const key = value();
			if (typeof key !== 'string') throw new Error('map key is not a string');
			out[key] = value();
		}
		return out;
	};
	const value = (): unknown => {
		const at = pos;
		const head = uint(1);
		if (head <= 0x7f) return head;
		if ((head & 0xf0) === 0x80) return map(head & 0x0f);
		if ((head & 0xf0) === 0x90) return list(head & 0x0f);
		if ((head & 0xe0) === 0xa0) return text(head & 0x1f);
		if (head === 0xc0) return null;
		if (head === 0xc2) return false;
		if (head === 0xc3) return true;
		const form = LARGER_FORMS[head];
		if (form === undefined) throw new Error(`form 0x${head.toString(16)} at ${at} must not occur`);
		const n = uint(form.size);
		if (n <= form.above) throw new Error(`0x${head.toString(16)} at ${at} is not the smallest form for ${n}`);
		if (form.kind === 'uint') return n;
		if (form.kind === 'str') return text(n);
		if (form.kind === 'array') return list(n);
		return map(n);
	};
	const result = value();
	if (pos !== bytes.length) throw new Error('trailing bytes');
	return result;
}

// Well-formed texts of all kinds, sized to cross the fixstr and fixarray limits.
const text = fc.oneof(fc.string({ unit: 'grapheme', maxLength: 40 }), fc.string({ unit: 'grapheme-ascii', maxLength: 300 }));
const optText = fc.option(text, { nil: null });
const id = fc.oneof(fc.integer({ min: 0, max: 70000 }), fc.maxSafeNat());
const link = fc.option(fc.tuple(id, text), { nil: null }).map((pair) => ({
	personLink: pair === null ? null : pair[0],
	personLinkName: pair === null ? null : pair[1]
}));
const list = <T>(arb: fc.Arbitrary<T>) => fc.array(arb, { maxLength: 18 });
function rec<T extends object>(model: { [K in keyof T]: fc.Arbitrary<T[K]> }): fc.Arbitrary<T> {
	return fc.record(model, { noNullPrototype: true }) as unknown as fc.Arbitrary<T>;
}

const documentArbitrary: fc.Arbitrary<KzvDocument> = rec({
	mediaId: fc.option(id.filter((n) => n > 0), { nil: null }),
	namedRoles: list(
		fc.tuple(rec({ roleName: text, germanVoice: optText, originalVoice: optText, roleType: optText, sourceQuality: optText, episodes: optText }), link)
			.map(([fields, l]) => ({ ...fields, ...l }))
	),
	ensembleRoles: list(
		fc.tuple(rec({ germanVoice: text, episodes: optText, sourceQuality: optText, note: optText }), link).map(([fields, l]) => ({ ...fields, ...l }))
	),
	crewRoles: list(
		fc.tuple(rec({ role: text, person: optText, episodes: optText, sourceQuality: optText, note: optText }), link).map(([fields, l]) => ({ ...fields, ...l }))
	),
	studios: list(rec({ companyName: text, episodes: optText, note: optText })),
	publishers: list(rec({ companyName: text, episodes: optText, note: optText })),
	metadata: list(rec({ key: text, value: optText })),
	flags: list(rec({ flag: text, value: fc.boolean() }))
});

describe('.kzv round trip', () => {
	it('reads back any document unchanged, written only in the smallest allowed forms', () => {
		fc.assert(
			fc.property(documentArbitrary, (document) => {
				const bytes = encodeKzvDocument(document);
				expect(decodeKzvValue(bytes)).toStrictEqual(document);
				expect(readStrict(bytes)).toStrictEqual(document);
			}),
			{ numRuns: 300 }
		);
	});
});
