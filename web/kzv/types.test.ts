import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { emptyKzvDocument, isKzvDocument, isRoleType, isSourceQuality } from './types.ts';
import { parseTsv } from './tsv.ts';
import { decodeKzvValue, encodeKzvDocument } from './codec.ts';

const parsed = parseTsv(readFileSync(new URL('./testdata/serie.tsv', import.meta.url), 'utf8'));

function changed(mutate: (value: Record<string, any>) => void): unknown {
	const copy = structuredClone(parsed) as unknown as Record<string, any>;
	mutate(copy);
	return copy;
}

describe('isKzvDocument', () => {
	it.each<[string, unknown]>([
		['an empty document', emptyKzvDocument()],
		['a parsed list', parsed],
		['a document read back from its file', decodeKzvValue(encodeKzvDocument(parsed))],
		['a linked entry', changed((d) => Object.assign(d.namedRoles[0], { personLink: 57, personLinkName: 'Björn Krämer' }))],
		['a crew entry without a role, as another writer may leave it', changed((d) => (d.crewRoles[0].role = null))],
		['extra keys besides the eight', changed((d) => (d.version = 2))]
	])('accepts %s', (_, value) => {
		expect(isKzvDocument(value)).toBe(true);
	});

	it.each<[string, unknown]>([
		['nil', null],
		['a number', 42],
		['a list', []],
		['a map without the lists', { mediaId: 5 }],
		['a missing list', changed((d) => delete d.flags)],
		['a list that is a map', changed((d) => (d.studios = {}))],
		['a list entry that is not a map', changed((d) => d.metadata.push('x'))],
		['an entry without one of its fields', changed((d) => delete d.namedRoles[0].episodes)],
		['a text field holding a number', changed((d) => (d.namedRoles[0].germanVoice = 5))],
		['a person link holding a text', changed((d) => (d.ensembleRoles[0].personLink = '57'))],
		['a person link holding a fraction', changed((d) => (d.ensembleRoles[0].personLink = 5.5))],
		['a person link too large to be exact', changed((d) => (d.crewRoles[0].personLink = 18446744073709551615n))],
		['a flag value that is a text', changed((d) => (d.flags[0].value = 'true'))],
		['a media id of 0', changed((d) => (d.mediaId = 0))],
		['a negative media id', changed((d) => (d.mediaId = -3))],
		['a media id that is a text', changed((d) => (d.mediaId = '4711'))]
	])('refuses %s', (_, value) => {
		expect(isKzvDocument(value)).toBe(false);
	});
});

describe('role vocabularies', () => {
	it.each<[string | null, boolean, boolean]>([
		['main', true, false],
		['secondary', true, false],
		['extra', true, false],
		['misc', true, false],
		['unknown', true, false],
		['confirmed', false, true],
		['probable', false, true],
		['guess', false, true],
		['Main', false, false],
		[' main', false, false],
		['', false, false],
		[null, false, false]
	])('%j is a role type: %s, a source quality: %s', (value, roleType, sourceQuality) => {
		expect(isRoleType(value)).toBe(roleType);
		expect(isSourceQuality(value)).toBe(sourceQuality);
	});
});
