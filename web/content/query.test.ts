import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { encodeQuery, type Query, type QueryValue } from './query.ts';

describe('the program queries, byte for byte', () => {
	const cases: [string, Query, string][] = [
		['person count', { aggregate: { countDistinct: 'id' } }, 'aggregate%5BcountDistinct%5D=id'],
		['first person page', { fields: ['*'], limit: 500, offset: 0 }, 'fields%5B0%5D=%2A&limit=500&offset=0'],
		[
			'current user',
			{ fields: ['first_name', 'avatar', 'role', 'role.*'] },
			'fields%5B0%5D=first_name&fields%5B1%5D=avatar&fields%5B2%5D=role&fields%5B3%5D=role.%2A'
		],
		[
			'media titles',
			{ fields: ['titleDe', 'titleOriginal', 'titleOriginalRomanized'] },
			'fields%5B0%5D=titleDe&fields%5B1%5D=titleOriginal&fields%5B2%5D=titleOriginalRomanized'
		]
	];
	it.each(cases)('%s', (_name, query, wire) => {
		expect(encodeQuery(query)).toBe(wire);
	});
});

describe('members and values', () => {
	const cases: [string, Query, string][] = [
		['null gives an empty value', { search: null, limit: 5 }, 'search=&limit=5'],
		['a member without a value is left out', { a: undefined, b: 'x' }, 'b=x'],
		['empty list and object give no pair', { a: [], b: {}, c: 1 }, 'c=1'],
		['booleans', { t: true, f: false }, 't=true&f=false'],
		['numbers in their shortest form', { a: 0.1, b: -2, c: 1.5e-7, d: 2 ** 53 }, 'a=0.1&b=-2&c=1.5e-7&d=9007199254740992'],
		['a date as ISO 8601', { at: new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 6)) }, 'at=2024-01-02T03%3A04%3A05.006Z'],
		['a blank is %20, never +', { q: 'Anna Maria' }, 'q=Anna%20Maria'],
		['unreserved characters stay', { 'a-b.c_d~e': 'A-z.0_9~' }, 'a-b.c_d~e=A-z.0_9~'],
		['reserved characters in keys and values', { 'k&=': "!*'();:@&=+$,/?#[]" }, 'k%26%3D=%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D'],
		['UTF-8 bytes in upper-case hex', { name: 'Jörg Ärger €' }, 'name=J%C3%B6rg%20%C3%84rger%20%E2%82%AC'],
		['four-byte characters', { s: '🎬' }, 's=%F0%9F%8E%AC'],
		[
			'nesting to any depth',
			{ filter: { names: { _some: [{ lastName: { _eq: 'Brenner' } }, null] } } },
			'filter%5Bnames%5D%5B_some%5D%5B0%5D%5BlastName%5D%5B_eq%5D=Brenner&filter%5Bnames%5D%5B_some%5D%5B1%5D='
		],
		['members in insertion order', { z: 1, a: 2, m: 3 }, 'z=1&a=2&m=3'],
		['an empty query', {}, '']
	];
	it.each(cases)('%s', (_name, query, wire) => {
		expect(encodeQuery(query)).toBe(wire);
	});
});

// The rules written out once more, plainly, to check the library against them on many shapes.
function percent(text: string): string {
	let out = '';
	for (const ch of text) {
		if (/^[A-Za-z0-9\-._~]$/.test(ch)) out += ch;
		else for (const byte of new TextEncoder().encode(ch)) out += '%' + byte.toString(16).toUpperCase().padStart(2, '0');
	}
	return out;
}
function pairs(key: string, value: QueryValue, out: string[]): void {
	if (value === undefined) return;
	if (value === null) out.push(`${percent(key)}=`);
	else if (Array.isArray(value)) value.forEach((v, i) => pairs(`${key}[${i}]`, v, out));
	else if (value instanceof Date) out.push(`${percent(key)}=${percent(value.toISOString())}`);
	else if (typeof value === 'object') for (const [k, v] of Object.entries(value)) pairs(`${key}[${k}]`, v, out);
	else out.push(`${percent(key)}=${percent(String(value))}`);
}
function reference(query: Query): string {
	const out: string[] = [];
	for (const [k, v] of Object.entries(query)) pairs(k, v, out);
	return out.join('&');
}

describe('agrees with the rules on arbitrary queries', () => {
	// Keys that are not array indices, so that insertion order is what the object keeps.
	const key = fc.string({ unit: 'grapheme', minLength: 1, maxLength: 6 }).filter((k) => !/^\d+$/.test(k));
	const leaf: fc.Arbitrary<QueryValue> = fc.oneof(
		fc.string({ unit: 'grapheme', maxLength: 8 }),
		fc.double({ noNaN: true }),
		fc.integer(),
		fc.boolean(),
		fc.constant(null),
		fc.constant(undefined),
		fc.date({ noInvalidDate: true })
	);
	const value = fc.letrec<{ value: QueryValue }>((tie) => ({
		value: fc.oneof(
			{ depthSize: 'small', withCrossShrink: true },
			leaf,
			fc.array(tie('value'), { maxLength: 3 }),
			fc.dictionary(key, tie('value'), { maxKeys: 3 })
		)
	})).value;

	it('byte for byte', () => {
		fc.assert(
			fc.property(fc.dictionary(key, value, { maxKeys: 4 }), (query) => {
				expect(encodeQuery(query as Query)).toBe(reference(query as Query));
			}),
			{ numRuns: 500 }
		);
	});
});
