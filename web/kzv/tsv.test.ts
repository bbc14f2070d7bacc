import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { parseTsv, readMediaId } from './tsv.ts';
import { decodeKzvValue, encodeKzvDocument } from './codec.ts';
import { emptyKzvDocument, type CrewEntry, type EnsembleEntry, type KzvDocument, type NamedRole } from './types.ts';

const fixture = readFileSync(new URL('./testdata/serie.tsv', import.meta.url), 'utf8');

const unlinked = { personLink: null, personLinkName: null };

function named(roleName: string, germanVoice: string | null = null, originalVoice: string | null = null, roleType: string | null = null, sourceQuality: string | null = null, episodes: string | null = null): NamedRole {
	return { roleName, germanVoice, originalVoice, roleType, sourceQuality, episodes, ...unlinked };
}

function doc(fields: Partial<KzvDocument>): KzvDocument {
	return { ...emptyKzvDocument(), ...fields };
}

const fixtureDocument: KzvDocument = {
	mediaId: 4711,
	namedRoles: [
		named('Jürgen Weiß', 'Björn Krämer', 'John White', 'main', 'confirmed', '1-12'),
		named('Anna [jung]', 'Lena Schäfer', 'Anne Moore', 'secondary', 'probable', 's1:1,3;s2:4-6'),
		named('Polizist', 'Ömer Yıldız'),
		named('Bäckerin', 'Grete Müller', '', 'extra', 'guess'),
		// The empty last cell went with the line's trailing whitespace.
		named('Erzähler', 'Björn Krämer', 'Narrator', 'misc', 'confirmed')
	],
	ensembleRoles: [
		{ germanVoice: 'Sören Lüdtke', episodes: '2,4', sourceQuality: 'confirmed', note: 'Stimmen im Hintergrund', ...unlinked },
		{ germanVoice: 'Grete Müller', episodes: null, sourceQuality: null, note: null, ...unlinked }
	] satisfies EnsembleEntry[],
	crewRoles: [
		{ role: 'Dialogbuch', person: 'Käthe von Arnsberg', episodes: '1-12', sourceQuality: 'confirmed', note: null, ...unlinked },
		{ role: 'Synchronregie', person: 'Björn Krämer', episodes: '', sourceQuality: 'probable', note: 'nur Staffel 1', ...unlinked },
		{ role: 'Tonmeister', person: null, episodes: null, sourceQuality: null, note: null, ...unlinked }
	] satisfies CrewEntry[],
	studios: [{ companyName: 'Tonstudio Nordlicht GmbH', episodes: '1-12', note: 'Berlin' }],
	publishers: [
		{ companyName: 'Fernsehsender Süd', episodes: '', note: 'Erstausstrahlung' },
		{ companyName: 'Streamingdienst Blau', episodes: null, note: null }
	],
	metadata: [
		{ key: 'Synchronfassung', value: 'Deutschland' },
		{ key: 'Synchronjahr', value: '2023' },
		{ key: 'Besonderheiten', value: null },
		{ key: 'Kommentar', value: null }
	],
	flags: [
		{ flag: 'Vollständig', value: true },
		{ flag: 'Geprüft', value: false },
		{ flag: 'Untertitel', value: true },
		{ flag: 'Archiv', value: false }
	]
};

describe('parseTsv on a complete list', () => {
	it('reads every section of the fixture', () => {
		expect(parseTsv(fixture)).toStrictEqual(fixtureDocument);
	});

	it('reads CR LF line ends like LF', () => {
		const crlf = fixture.replace(/\n/g, '\r\n');
		expect(crlf).not.toBe(fixture);
		expect(parseTsv(crlf)).toStrictEqual(fixtureDocument);
	});

	it('gives its fields in the order of the document', () => {
		expect(Object.keys(parseTsv(fixture))).toEqual([
			'mediaId', 'namedRoles', 'ensembleRoles', 'crewRoles', 'studios', 'publishers', 'metadata', 'flags'
		]);
		expect(Object.keys(parseTsv(fixture).crewRoles[0])).toEqual([
			'role', 'person', 'episodes', 'sourceQuality', 'note', 'personLink', 'personLinkName'
		]);
	});
});

describe('parseTsv edge cases', () => {
	it.each<[string, string, Partial<KzvDocument>]>([
		['an empty text', '', {}],
		['rows without any marker are named roles', 'Anna\tLena\nBen\tTom', { namedRoles: [named('Anna', 'Lena'), named('Ben', 'Tom')] }],
		['a row with an empty first cell is skipped, not shifted', '\tLena\tJane\nAnna', { namedRoles: [named('Anna')] }],
		['a row whose first cell is only blanks is skipped', '   \tLena\n\u00a0\tJane', {}],
		['empty and blank lines stand anywhere', '\n\n  \nAnna\n\r\n\t\t\n', { namedRoles: [named('Anna')] }],
		['a role named "Rolle" is taken for a header row', 'Rolle\tLena\nAnna\tTom', { namedRoles: [named('Anna', 'Tom')] }],
		['header words are skipped in any section', 'Ensemble\nTätigkeit\tx\nFirmenname\nTyp\nFlag\nDeutsche Stimme\tEpisoden\nLena', {
			ensembleRoles: [{ germanVoice: 'Lena', episodes: null, sourceQuality: null, note: null, ...unlinked }]
		}],
		['markers are compared case-sensitively', 'ensemble\tLena', { namedRoles: [named('ensemble', 'Lena')] }],
		['the media id word is compared case-sensitively', 'media id:\t12', { namedRoles: [named('media id:', '12')] }],
		['a marker may carry blanks around the line and more cells', '  Studios\tegal  \nNordlicht', {
			studios: [{ companyName: 'Nordlicht', episodes: null, note: null }]
		}],
		['a blank between a marker word and the next cell stays in the cell', 'Studios \tegal', {
			namedRoles: [named('Studios ', 'egal')]
		}],
		['a marker that comes again adds to its list', 'Studios\nA\nPublisher\nB\nStudios\nC', {
			studios: [{ companyName: 'A', episodes: null, note: null }, { companyName: 'C', episodes: null, note: null }],
			publishers: [{ companyName: 'B', episodes: null, note: null }]
		}],
		['a named role with three cells leaves the rest absent', 'Anna\tLena\tAnne', { namedRoles: [named('Anna', 'Lena', 'Anne')] }],
		['an empty fourth cell before a fifth gives ""', 'Anna\tLena\tAnne\t\tconfirmed', { namedRoles: [named('Anna', 'Lena', 'Anne', '', 'confirmed')] }],
		['trailing tabs make no empty cells', 'Anna\tLena\t\t\t', { namedRoles: [named('Anna', 'Lena')] }],
		['blanks inside a row are kept', 'Anna\t Lena \tAnne', { namedRoles: [named('Anna', ' Lena ', 'Anne')] }],
		['blanks at the ends of the line are not', '  Anna\tLena  ', { namedRoles: [named('Anna', 'Lena')] }],
		['cells beyond the last column are ignored', 'Anna\tLena\tAnne\tmain\tguess\t1-3\textra\tmore', {
			namedRoles: [named('Anna', 'Lena', 'Anne', 'main', 'guess', '1-3')]
		}],
		['values outside the vocabularies are kept', 'Anna\tLena\tAnne\tHauptrolle\tsicher', {
			namedRoles: [named('Anna', 'Lena', 'Anne', 'Hauptrolle', 'sicher')]
		}],
		['quotes are ordinary text', '"Anna\t"Lena"', { namedRoles: [named('"Anna', '"Lena"')] }],
		['lines ending in a lone carriage return are one line', 'Anna\tLena\rBen\tTom', { namedRoles: [named('Anna', 'Lena\rBen', 'Tom')] }],
		['a leading byte order mark goes with the line whitespace', '\ufeffMedia ID:\t5', { mediaId: 5 }],
		['crew columns', 'Mitwirkende\nRegie\tKarl Brenner\t1-3\tconfirmed\tvertretungsweise', {
			crewRoles: [{ role: 'Regie', person: 'Karl Brenner', episodes: '1-3', sourceQuality: 'confirmed', note: 'vertretungsweise', ...unlinked }]
		}],
		['further-data columns', 'Weitere Daten\nSynchronjahr\t1999\textra', { metadata: [{ key: 'Synchronjahr', value: '1999' }] }]
	])('%s', (_, text, expected) => {
		expect(parseTsv(text)).toStrictEqual(doc(expected));
	});

	it.each<[string, boolean]>([
		['Synchro\ttrue', true],
		['Synchro\tTRUE', true],
		['Synchro\tTrue', true],
		['Synchro\tWahr', true],
		['Synchro\tWAHR', true],
		['Synchro\tja', false],
		['Synchro\t1', false],
		['Synchro\tfalse', false],
		['Synchro\t\tx', false],
		['Synchro', false],
		['Synchro\t', false],
		['Synchro\ttrue \tx', false]
	])('reads the flag row %j as %s', (row, value) => {
		expect(parseTsv(`Flags\n${row}`).flags).toStrictEqual([{ flag: 'Synchro', value }]);
	});

	it.each<[string, number | null]>([
		['Media ID:\t4711', 4711],
		['Media ID:\t12abc', 12],
		['Media ID:\t0x1A', 26],
		['Media ID:\t0X1a', 26],
		['Media ID:\t+7', 7],
		['Media ID:\t 42', 42],
		['Media ID:\t1.9', 1],
		['Media ID:\t1e3', 1],
		['Media ID:\t0', null],
		['Media ID:\t-5', null],
		['Media ID:\t-0x10', null],
		['Media ID:\tabc', null],
		['Media ID:\t0x', null],
		['Media ID:\t', null],
		['Media ID:', null],
		['Media ID:\t\t12', null],
		['Media ID:\t9007199254740991', 9007199254740991],
		['Media ID:\t9007199254740992', null],
		['Media ID:\t99999999999999999999999', null]
	])('reads %j as the media id %s', (row, mediaId) => {
		const parsed = parseTsv(row);
		expect(parsed.mediaId).toBe(mediaId);
		expect(parsed.namedRoles).toEqual([]);
	});

	it('lets the later of two valid media id rows win, and an invalid one change nothing', () => {
		expect(parseTsv('Media ID:\t5\nMedia ID:\t9').mediaId).toBe(9);
		expect(parseTsv('Media ID:\t5\nMedia ID:\t0\nMedia ID:\tx').mediaId).toBe(5);
	});

	it('reads a media id the way an integer literal is read', () => {
		expect(readMediaId(undefined)).toBeNull();
		expect(readMediaId('\u00a0\t0x00ff-7')).toBe(255);
	});
});

const tsvPieces = fc.oneof(
	fc.constantFrom('\t', '\n', '\r\n', '\r', ' ', '', '\ufeff', '"', 'Media ID:', 'Benannte Rollen', 'Ensemble', 'Mitwirkende', 'Studios', 'Publisher', 'Weitere Daten', 'Flags', 'Rolle', 'Tätigkeit', 'wahr', '0x', '-', '12'),
	fc.string({ unit: 'binary', maxLength: 12 })
);
const tsvText = fc.array(tsvPieces, { maxLength: 60 }).map((pieces) => pieces.join(''));

describe('parseTsv on arbitrary text', () => {
	it('never throws and always gives an unlinked document that survives the file', () => {
		fc.assert(
			fc.property(tsvText, (text) => {
				const parsed = parseTsv(text);
				expect(parsed.mediaId === null || (Number.isSafeInteger(parsed.mediaId) && parsed.mediaId > 0)).toBe(true);
				for (const entry of [...parsed.namedRoles, ...parsed.ensembleRoles, ...parsed.crewRoles]) {
					expect(entry.personLink).toBeNull();
					expect(entry.personLinkName).toBeNull();
				}
				const keys = [
					...parsed.namedRoles.map((e) => e.roleName),
					...parsed.ensembleRoles.map((e) => e.germanVoice),
					...parsed.crewRoles.map((e) => e.role),
					...parsed.studios.map((e) => e.companyName),
					...parsed.publishers.map((e) => e.companyName),
					...parsed.metadata.map((e) => e.key),
					...parsed.flags.map((e) => e.flag)
				];
				for (const key of keys) expect(key.trim()).not.toBe('');
				const wellFormed = text.isWellFormed();
				if (wellFormed) expect(decodeKzvValue(encodeKzvDocument(parsed))).toStrictEqual(parsed);
			}),
			{ numRuns: 500 }
		);
	});
});
