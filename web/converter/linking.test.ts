import { describe, expect, it } from 'vitest';
import { encodeKzvDocument, decodeKzvValue } from '#kzv/codec.ts';
import { emptyKzvDocument, type KzvDocument } from '#kzv/types.ts';
import { CONTENT_SERVER_URL } from '#content/servers.ts';
import {
	linkPerson,
	nameParts,
	otherNamesLine,
	personPageUrl,
	targetEntry,
	targetName,
	unlinkPerson,
	type SearchTarget
} from './linking.ts';

function document(): KzvDocument {
	return {
		...emptyKzvDocument(),
		namedRoles: [
			{ roleName: 'Ahab', germanVoice: 'Björn Krämer', originalVoice: null, roleType: 'main', sourceQuality: null, episodes: null, personLink: 4, personLinkName: 'Björn Krämer' },
			{ roleName: 'Pip', germanVoice: null, originalVoice: null, roleType: null, sourceQuality: null, episodes: null, personLink: null, personLinkName: null }
		],
		ensembleRoles: [
			{ germanVoice: 'Ömer Yıldız', episodes: '2,4', sourceQuality: null, note: null, personLink: null, personLinkName: null }
		],
		crewRoles: [
			{ role: 'Synchronregie', person: 'Maria Lindqvist', episodes: null, sourceQuality: null, note: null, personLink: null, personLinkName: null },
			{ role: 'Tonmeister', person: null, episodes: null, sourceQuality: null, note: null, personLink: null, personLinkName: null }
		]
	};
}

describe('the entry a search is for', () => {
	it.each([
		[['namedRoles', 0], 'Björn Krämer'],
		[['namedRoles', 1], null],
		[['ensembleRoles', 0], 'Ömer Yıldız'],
		// A crew entry is searched by its person, never by a German voice.
		[['crewRoles', 0], 'Maria Lindqvist'],
		[['crewRoles', 1], null],
		[['crewRoles', 2], null],
		[['namedRoles', -1], null]
	] as [SearchTarget, string | null][])('%j starts from %j', (target, name) => {
		expect(targetName(document(), target)).toBe(name);
	});

	it('finds no entry without a target or beyond the list', () => {
		expect(targetEntry(document(), null)).toBeUndefined();
		expect(targetEntry(document(), ['ensembleRoles', 1])).toBeUndefined();
	});
});

describe('linking and unlinking', () => {
	it('links the target entry and nothing else', () => {
		const doc = document();
		const before = structuredClone(doc);
		expect(linkPerson(doc, ['crewRoles', 1], { id: 14, primaryName: 'Maria Lindqvist' })).toBe(true);
		expect(doc.crewRoles[1]).toMatchObject({ personLink: 14, personLinkName: 'Maria Lindqvist' });
		doc.crewRoles[1].personLink = null;
		doc.crewRoles[1].personLinkName = null;
		expect(doc).toEqual(before);
	});

	it.each([[null], [['ensembleRoles', 3] as SearchTarget]])('changes nothing for the target %j', (target) => {
		const doc = document();
		const before = structuredClone(doc);
		expect(linkPerson(doc, target, { id: 1, primaryName: 'X' })).toBe(false);
		expect(doc).toEqual(before);
	});

	it('a link made and removed again leaves both fields nil in the file', () => {
		const doc = document();
		linkPerson(doc, ['namedRoles', 1], { id: 7, primaryName: 'Sören Lüdtke' });
		unlinkPerson(doc.namedRoles[1]);
		unlinkPerson(doc.namedRoles[0]);
		const back = decodeKzvValue(encodeKzvDocument(doc)) as KzvDocument;
		for (const role of back.namedRoles) {
			expect(Object.keys(role)).toContain('personLink');
			expect(role.personLink).toBeNull();
			expect(role.personLinkName).toBeNull();
		}
	});
});

describe('name-part buttons', () => {
	it.each([
		[null, []],
		['', [['', 'Vorname']]],
		['Anna', [['Anna', 'Vorname']]],
		['Anna Schmidt', [['Anna', 'Vorname'], ['Schmidt', 'Nachname']]],
		['Anna Maria Schmidt', [['Anna', 'Vorname'], ['Maria', 'Zweitname'], ['Schmidt', 'Nachname']]],
		['Anna  Schmidt', [['Anna', 'Vorname'], ['', 'Zweitname'], ['Schmidt', 'Nachname']]],
		[
			'a b c d e f g h i j k l',
			[
				['a', 'Vorname'], ['b', 'Zweitname'], ['c', 'Drittname'], ['d', 'Viertname'], ['e', 'Fünftname'],
				['f', 'Sechstname'], ['g', 'Siebtname'], ['h', 'Achtname'], ['i', 'Neuntname'], ['j', 'Zehntname'],
				['k', ''], ['l', 'Nachname']
			]
		]
	] as [string | null, [string, string][]][])('%j', (name, parts) => {
		expect(nameParts(name).map((p) => [p.word, p.label])).toEqual(parts);
	});
});

describe('the further names of a found person', () => {
	it.each([
		['only the primary name', 'Lena Schäfer', undefined],
		['names empty', '', 'Weitere Namen: Keine'],
		['names absent', null, 'Weitere Namen: Keine'],
		['other names beside it', 'Lena Schäfer;Lena Schaefer;L. S.', 'Weitere Namen: Lena Schaefer, L. S.'],
		['an empty name among them', 'Lena Schäfer;;Lene', 'Weitere Namen: , Lene'],
		['two empty names', ';', 'Weitere Namen: , ']
	] as [string, string | null, string | undefined][])('%s', (_what, names, line) => {
		expect(otherNamesLine({ id: 2, primaryName: 'Lena Schäfer', names })).toBe(line);
	});

	it('links to the person page on the content server', () => {
		expect(personPageUrl(57)).toBe(`${CONTENT_SERVER_URL}/admin/content/person/57`);
	});
});
