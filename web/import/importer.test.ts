import { describe, expect, it, vi } from 'vitest';

vi.mock('#content/rest.ts', () => ({
	createRestClient: vi.fn((key?: string) => ({
		accessToken: key ? key : null,
		request: vi.fn(),
		get: vi.fn(),
		post: vi.fn(),
		patch: vi.fn()
	}))
}));

import { createRestClient } from '#content/rest.ts';
import { emptyKzvDocument, type CrewEntry, type EnsembleEntry, type KzvDocument, type NamedRole } from '#kzv/types.ts';
import { KzvImporter } from './importer.ts';
import type { ImportStep } from './plan.ts';

type Link = { personLink: number; personLinkName: string } | Record<string, never>;

function named(roleName: string, germanVoice: string | null, link: Link = {}): NamedRole {
	return {
		roleName, germanVoice, originalVoice: null, roleType: 'main', sourceQuality: 'confirmed', episodes: null,
		personLink: null, personLinkName: null, ...link
	};
}

function ensemble(germanVoice: string, link: Link = {}): EnsembleEntry {
	return { germanVoice, episodes: null, sourceQuality: null, note: null, personLink: null, personLinkName: null, ...link };
}

function crew(role: string | null, person: string | null, link: Link = {}): CrewEntry {
	return {
		role: role as string, person, episodes: null, sourceQuality: null, note: null,
		personLink: null, personLinkName: null, ...link
	};
}

function doc(fields: Partial<KzvDocument>): KzvDocument {
	return { ...emptyKzvDocument(), mediaId: 812, ...fields };
}

const linked = (id: number, name: string) => ({ personLink: id, personLinkName: name });

// The plan as the step table shows it: action, label, and the data of person steps.
function outline(steps: ImportStep[]) {
	return steps.map((step) =>
		step.action === 'createPerson' ? [step.action, step.label, step.data] : [step.action, step.label]
	);
}

const mediaStep = ['updateMediaTimestamp', 'Medien-Timestamp aktualisieren'];

describe('KzvImporter plan', () => {
	it('creates the missing persons first, then every role, then marks the media record', () => {
		const kzv = doc({
			namedRoles: [
				named('Jürgen Weiß', 'Björn Krämer'),
				named('Anna [jung]', 'Lena Schäfer', linked(57, 'Lena Schäfer-Braun'))
			],
			ensembleRoles: [ensemble('Sören Lüdtke')],
			crewRoles: [crew('Dialogbuch', 'Käthe von Arnsberg'), crew('Synchronregie', 'Björn Krämer')],
			studios: [{ companyName: 'Nordlicht', episodes: null, note: null }],
			flags: [{ flag: 'Vollständig', value: true }]
		});
		const importer = new KzvImporter(812, kzv, 'geheim');
		expect(outline(importer.getSteps())).toEqual([
			['createPerson', 'Person anlegen: Björn Krämer', { firstName: 'Björn', lastName: 'Krämer', name: 'Björn Krämer' }],
			['createPerson', 'Person anlegen: Sören Lüdtke', { firstName: 'Sören', lastName: 'Lüdtke', name: 'Sören Lüdtke' }],
			['createPerson', 'Person anlegen: Käthe von Arnsberg', { firstName: 'Käthe', lastName: 'von Arnsberg', name: 'Käthe von Arnsberg' }],
			['createNamedRole', 'Benannte Rolle anlegen: Jürgen Weiß (Björn Krämer)'],
			['createNamedRole', 'Benannte Rolle anlegen: Anna [jung] (Lena Schäfer-Braun)'],
			['createEnsembleRole', 'Ensemble-Eintrag anlegen: Sören Lüdtke'],
			['createCrewRole', 'Crew-Eintrag anlegen: Käthe von Arnsberg als Dialogbuch'],
			['createCrewRole', 'Crew-Eintrag anlegen: Björn Krämer als Synchronregie'],
			mediaStep
		]);
		expect(importer.getSteps().every((step) => step.status === 'pending')).toBe(true);
	});

	it('holds the very entries of the document in its role steps', () => {
		const kzv = doc({ namedRoles: [named('A', 'X')], ensembleRoles: [ensemble('Y')], crewRoles: [crew('C', 'Z')] });
		const steps = new KzvImporter(1, kzv, 'k').getSteps();
		const roleData = steps.filter((step) => step.action.startsWith('create') && step.action !== 'createPerson').map((step) => step.data);
		expect(roleData[0]).toBe(kzv.namedRoles[0]);
		expect(roleData[1]).toBe(kzv.ensembleRoles[0]);
		expect(roleData[2]).toBe(kzv.crewRoles[0]);
	});

	it.each<[string, Partial<KzvDocument>, unknown[]]>([
		['an empty document gives only the media step', {}, [mediaStep]],
		[
			'a document in which every entry is linked needs no person',
			{
				namedRoles: [named('Anna', 'Lena', linked(57, 'Lena Schäfer'))],
				ensembleRoles: [ensemble('Tom', linked(58, 'Tom Berg'))],
				crewRoles: [crew('Regie', 'Uwe', linked(59, 'Uwe Krause'))]
			},
			[
				['createNamedRole', 'Benannte Rolle anlegen: Anna (Lena Schäfer)'],
				['createEnsembleRole', 'Ensemble-Eintrag anlegen: Tom Berg'],
				['createCrewRole', 'Crew-Eintrag anlegen: Uwe Krause als Regie'],
				mediaStep
			]
		],
		[
			'the same unlinked name in a named role and a crew entry gives one person',
			{ namedRoles: [named('Anna', 'Björn Krämer')], crewRoles: [crew('Regie', 'Björn Krämer')] },
			[
				['createPerson', 'Person anlegen: Björn Krämer', { firstName: 'Björn', lastName: 'Krämer', name: 'Björn Krämer' }],
				['createNamedRole', 'Benannte Rolle anlegen: Anna (Björn Krämer)'],
				['createCrewRole', 'Crew-Eintrag anlegen: Björn Krämer als Regie'],
				mediaStep
			]
		],
		[
			'names that differ only in case or blanks are different persons',
			{ namedRoles: [named('A', 'Lena Weiß'), named('B', 'lena weiß'), named('C', 'Lena Weiß ')] },
			[
				['createPerson', 'Person anlegen: Lena Weiß', { firstName: 'Lena', lastName: 'Weiß', name: 'Lena Weiß' }],
				['createPerson', 'Person anlegen: lena weiß', { firstName: 'lena', lastName: 'weiß', name: 'lena weiß' }],
				['createPerson', 'Person anlegen: Lena Weiß ', { firstName: 'Lena', lastName: 'Weiß', name: 'Lena Weiß ' }],
				['createNamedRole', 'Benannte Rolle anlegen: A (Lena Weiß)'],
				['createNamedRole', 'Benannte Rolle anlegen: B (lena weiß)'],
				['createNamedRole', 'Benannte Rolle anlegen: C (Lena Weiß )'],
				mediaStep
			]
		],
		[
			'a linked entry does not hide the same name of an unlinked one',
			{ namedRoles: [named('Anna', 'Tom Berg', linked(58, 'Tom Berg'))], ensembleRoles: [ensemble('Tom Berg')] },
			[
				['createPerson', 'Person anlegen: Tom Berg', { firstName: 'Tom', lastName: 'Berg', name: 'Tom Berg' }],
				['createNamedRole', 'Benannte Rolle anlegen: Anna (Tom Berg)'],
				['createEnsembleRole', 'Ensemble-Eintrag anlegen: Tom Berg'],
				mediaStep
			]
		],
		[
			'a one-word name and a name that begins with a particle',
			{ ensembleRoles: [ensemble('Nesrin')], crewRoles: [crew('Mischung', 'von Halmstein')] },
			[
				['createPerson', 'Person anlegen: Nesrin', { firstName: '', lastName: 'Nesrin', name: 'Nesrin' }],
				['createPerson', 'Person anlegen: von Halmstein', { firstName: '', lastName: 'von Halmstein', name: 'von Halmstein' }],
				['createEnsembleRole', 'Ensemble-Eintrag anlegen: Nesrin'],
				['createCrewRole', 'Crew-Eintrag anlegen: von Halmstein als Mischung'],
				mediaStep
			]
		],
		[
			'entries without a name show "-" and create nobody',
			{
				namedRoles: [named('Anna', null), named('Ben', ''), named('Cleo', '   ')],
				ensembleRoles: [{ ...ensemble(''), germanVoice: null as unknown as string }],
				crewRoles: [crew('Schnitt', null), crew(null, null), crew(null, 'Uwe Krause')]
			},
			[
				['createPerson', 'Person anlegen: Uwe Krause', { firstName: 'Uwe', lastName: 'Krause', name: 'Uwe Krause' }],
				['createNamedRole', 'Benannte Rolle anlegen: Anna (-)'],
				['createNamedRole', 'Benannte Rolle anlegen: Ben ()'],
				['createNamedRole', 'Benannte Rolle anlegen: Cleo (   )'],
				['createEnsembleRole', 'Ensemble-Eintrag anlegen: -'],
				['createCrewRole', 'Crew-Eintrag anlegen: - als Schnitt'],
				['createCrewRole', 'Crew-Eintrag anlegen: - als -'],
				['createCrewRole', 'Crew-Eintrag anlegen: Uwe Krause als -'],
				mediaStep
			]
		],
		[
			'a crew entry is named by its person, never by a German voice',
			{ crewRoles: [{ ...crew('Regie', 'Karl Brenner'), germanVoice: 'Falsch' } as CrewEntry] },
			[
				['createPerson', 'Person anlegen: Karl Brenner', { firstName: 'Karl', lastName: 'Brenner', name: 'Karl Brenner' }],
				['createCrewRole', 'Crew-Eintrag anlegen: Karl Brenner als Regie'],
				mediaStep
			]
		]
	])('%s', (_, fields, expected) => {
		expect(outline(new KzvImporter(812, doc(fields), 'k').getSteps())).toEqual(expected);
	});

	it('has as many steps as distinct missing names plus role entries plus one', () => {
		const kzv = doc({
			namedRoles: [named('A', 'X'), named('B', 'X'), named('C', 'Y', linked(3, 'Y'))],
			ensembleRoles: [ensemble('Y'), ensemble('Z')],
			crewRoles: [crew('R', 'Z')]
		});
		// Missing names: X, Y (the ensemble entry is unlinked), Z.
		expect(new KzvImporter(1, kzv, 'k').getSteps()).toHaveLength(3 + 6 + 1);
	});
});

describe('KzvImporter members', () => {
	it('keeps the media id, the document itself and a client made with the key', () => {
		const kzv = doc({});
		const importer = new KzvImporter(812, kzv, 'geheim');
		expect(importer.mediaId).toBe(812);
		expect(importer.kzv).toBe(kzv);
		expect(vi.mocked(createRestClient)).toHaveBeenLastCalledWith('geheim');
		expect(importer.rest.accessToken).toBe('geheim');
	});

	it('gives the same live list every time, and addStep appends a pending step', () => {
		const importer = new KzvImporter(1, doc({}), 'k');
		const steps = importer.getSteps();
		importer.addStep({ action: 'updateMediaTimestamp', label: 'Noch einmal', data: {} });
		expect(importer.getSteps()).toBe(steps);
		expect(steps.at(-1)).toEqual({ action: 'updateMediaTimestamp', label: 'Noch einmal', data: {}, status: 'pending' });
	});

	it('rebuilds the plan in place instead of adding to it', () => {
		const kzv = doc({ namedRoles: [named('A', 'X')] });
		const importer = new KzvImporter(1, kzv, 'k');
		const steps = importer.getSteps();
		const before = outline(steps);
		importer.initSteps();
		expect(importer.getSteps()).toBe(steps);
		expect(outline(steps)).toEqual(before);
	});

	it('sends nothing while the plan is built', () => {
		const importer = new KzvImporter(1, doc({ namedRoles: [named('A', 'X')], crewRoles: [crew('R', 'Y')] }), 'k');
		const rest = importer.rest as unknown as Record<'request' | 'get' | 'post' | 'patch', ReturnType<typeof vi.fn>>;
		for (const method of ['request', 'get', 'post', 'patch'] as const) expect(rest[method], method).not.toHaveBeenCalled();
	});
});
