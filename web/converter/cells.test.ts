import { describe, expect, it } from 'vitest';
import { emptyKzvDocument, type CrewEntry, type EnsembleEntry, type KzvDocument, type NamedRole } from '#kzv/types.ts';
import { cellKey, distinctMessages, messageCounts, validateCells } from './cells.ts';

const named = (fields: Partial<NamedRole> = {}): NamedRole => ({
	roleName: 'Anna',
	germanVoice: 'Lena Schäfer',
	originalVoice: 'Jane Doe',
	roleType: 'main',
	sourceQuality: 'confirmed',
	episodes: '1-3',
	personLink: null,
	personLinkName: null,
	...fields
});
const ensemble = (fields: Partial<EnsembleEntry> = {}): EnsembleEntry => ({
	germanVoice: 'Björn Krämer',
	episodes: '2,4',
	sourceQuality: 'probable',
	note: null,
	personLink: null,
	personLinkName: null,
	...fields
});
const crew = (fields: Partial<CrewEntry> = {}): CrewEntry => ({
	role: 'Dialogbuch',
	person: 'Käthe von Arnsberg',
	episodes: null,
	sourceQuality: 'guess',
	note: null,
	personLink: null,
	personLinkName: null,
	...fields
});
const doc = (parts: Partial<KzvDocument>): KzvDocument => ({ ...emptyKzvDocument(), ...parts });

describe('validateCells: one cell of each kind', () => {
	it.each([
		// [what, named role fields, column, tint, errors, warnings]
		['a good row is green everywhere', {}, 'roleName', 'green', [], []],
		['episodes that break a rule', { episodes: '1,2,3' }, 'episodes', 'red', ['Eine Episodenangabe ist ungültig: 1,2,3'], []],
		['episodes are judged without blanks at their ends', { episodes: ' 1-3 ' }, 'episodes', 'green', [], []],
		['absent episodes are passed over', { episodes: null }, 'episodes', undefined, [], []],
		['empty episodes are passed over', { episodes: '' }, 'episodes', undefined, [], []],
		['episodes that read n/a are passed over', { episodes: ' n/a' }, 'episodes', undefined, [], []],
		['a role type with a blank before it passes', { roleType: ' main' }, 'roleType', 'green', [], []],
		['a role type outside the words', { roleType: 'Hauptrolle' }, 'roleType', 'red', ['Ein Rollentyp ist ungültig: Hauptrolle'], []],
		['a role type in capitals', { roleType: 'Main' }, 'roleType', 'red', ['Ein Rollentyp ist ungültig: Main'], []],
		['no role type', { roleType: null }, 'roleType', 'red', ['Ein Rollentyp ist ungültig: '], []],
		['no source quality', { sourceQuality: null }, 'sourceQuality', 'yellow', [], ['Eine Quellenqualität ist ungültig: ']],
		['a source quality outside the words', { sourceQuality: 'sicher ' }, 'sourceQuality', 'yellow', [], ['Eine Quellenqualität ist ungültig: sicher']],
		[
			'a role name ending in a blank keeps it in the message',
			{ roleName: 'Anna ' },
			'roleName',
			'red',
			['Der Rollenname "Anna " endet mit einem Leerzeichen'],
			[]
		],
		[
			'a role name with an unspaced slash is a warning',
			{ roleName: 'Max/Moritz' },
			'roleName',
			'yellow',
			[],
			[expect.stringContaining('Im Rollennamen "Max/Moritz" wird ein Schrägstrich verwendet')]
		],
		['an absent original voice passes', { originalVoice: null }, 'originalVoice', 'green', [], []],
		[
			'an original voice with a leading blank',
			{ originalVoice: ' Jane' },
			'originalVoice',
			'red',
			['Die Originalstimme " Jane" beginnt mit einem Leerzeichen'],
			[]
		]
	] as const)('%s', (_what, fields, column, tint, errors, warnings) => {
		const result = validateCells(doc({ namedRoles: [named(fields)] }));
		expect(result.tints.get(cellKey('namedRoles', 0, column))).toBe(tint);
		expect(result.errors).toEqual(errors);
		expect(result.warnings).toEqual(warnings);
	});
});

describe('validateCells over a whole document', () => {
	it('counts five cells per named role and two per ensemble and crew entry, reporting each one', () => {
		const d = doc({
			namedRoles: Array.from({ length: 10 }, () => named()),
			ensembleRoles: [ensemble(), ensemble(), ensemble()],
			crewRoles: [crew(), crew()]
		});
		const seen: [number, number][] = [];
		const result = validateCells(d, (checked, total) => seen.push([checked, total]));
		expect(result.total).toBe(60);
		expect(seen.map(([c]) => c)).toEqual(Array.from({ length: 60 }, (_, i) => i + 1));
		expect(new Set(seen.map(([, t]) => t))).toEqual(new Set([60]));
	});

	it('groups messages by kind of cell, tables in order, whatever the row order', () => {
		const d = doc({
			namedRoles: [
				named({ roleName: 'Anna (jung)', roleType: 'x', episodes: '1,2,3', sourceQuality: 'q1' }),
				named({ roleName: 'Ben ', originalVoice: 'A  B' })
			],
			ensembleRoles: [ensemble({ episodes: '2,1', sourceQuality: 'q2' })],
			crewRoles: [crew({ episodes: '1-2', sourceQuality: 'q3' })]
		});
		const result = validateCells(d);
		expect(result.errors).toEqual([
			'Eine Episodenangabe ist ungültig: 1,2,3',
			'Eine Episodenangabe ist ungültig: 2,1',
			'Eine Episodenangabe ist ungültig: 1-2',
			'Ein Rollentyp ist ungültig: x',
			'Der Rollenname "Anna (jung)" enthält einen Modifikator der reguläre Klammern verwendet. Bitte verwende stattdessen eckige Klammern: [jung]',
			'Der Rollenname "Ben " endet mit einem Leerzeichen',
			'Die Originalstimme "A  B" enthält doppelte Leerzeichen'
		]);
		expect(result.warnings).toEqual([
			'Eine Quellenqualität ist ungültig: q1',
			'Eine Quellenqualität ist ungültig: q2',
			'Eine Quellenqualität ist ungültig: q3'
		]);
		expect(result.tints.get(cellKey('ensembleRoles', 0, 'episodes'))).toBe('red');
		expect(result.tints.get(cellKey('crewRoles', 0, 'sourceQuality'))).toBe('yellow');
		expect(result.tints.get(cellKey('namedRoles', 1, 'episodes'))).toBe('green');
		// Crew and ensemble entries carry no role name, role type or original voice to check.
		expect(result.tints.has(cellKey('crewRoles', 0, 'roleName'))).toBe(false);
	});

	it('leaves the document as it was, blanks included', () => {
		const d = doc({ namedRoles: [named({ roleType: ' main', episodes: ' 1-3 ' })], crewRoles: [crew()] });
		const before = structuredClone(d);
		validateCells(d);
		expect(d).toEqual(before);
	});

	it('checks nothing in a document without role entries', () => {
		const result = validateCells(doc({ studios: [{ companyName: 'Studio', episodes: 'x', note: null }] }));
		expect(result).toEqual({ total: 0, tints: new Map(), errors: [], warnings: [] });
	});
});

describe('distinctMessages', () => {
	it.each([
		[['a', 'b', 'a', 'c', 'b'], ['a', 'b', 'c']],
		[['x', 'x'], ['x']],
		[[], []]
	])('%j gives %j', (input, expected) => {
		expect(distinctMessages(input)).toEqual(expected);
	});
});

describe('messageCounts', () => {
	it.each([
		[[], [], 'Keine Warnungen, keine Fehler'],
		[['a'], ['b', 'c', 'd', 'e'], '1 Warnung, 4 Fehler'],
		[['a', 'b', 'c'], ['x'], '3 Warnungen, 1 Fehler'],
		[['a', 'a'], [], '1 Warnung, keine Fehler'],
		[[], ['x', 'y'], 'Keine Warnungen, 2 Fehler']
	])('%j and %j read %j, each distinct text counted once', (warnings, errors, expected) => {
		expect(messageCounts(warnings, errors)).toBe(expected);
	});
});
