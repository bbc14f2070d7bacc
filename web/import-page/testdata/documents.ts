// Small KZV documents for the importer's tests: entries with every field present, absent ones
// as null, built from only the fields a case cares about.

import type {
	CompanyEntry,
	CrewEntry,
	EnsembleEntry,
	FlagEntry,
	KzvDocument,
	MetadataEntry,
	NamedRole
} from '#kzv/types.ts';
import { emptyKzvDocument } from '#kzv/types.ts';

export function namedRole(roleName: string, fields: Partial<NamedRole> = {}): NamedRole {
	return {
		roleName,
		germanVoice: null,
		originalVoice: null,
		roleType: null,
		sourceQuality: null,
		episodes: null,
		personLink: null,
		personLinkName: null,
		...fields
	};
}

export function ensembleEntry(germanVoice: string, fields: Partial<EnsembleEntry> = {}): EnsembleEntry {
	return { germanVoice, episodes: null, sourceQuality: null, note: null, personLink: null, personLinkName: null, ...fields };
}

export function crewEntry(role: string, fields: Partial<CrewEntry> = {}): CrewEntry {
	return { role, person: null, episodes: null, sourceQuality: null, note: null, personLink: null, personLinkName: null, ...fields };
}

export function company(companyName: string, episodes: string | null = null, note: string | null = null): CompanyEntry {
	return { companyName, episodes, note };
}

export const meta = (key: string, value: string | null): MetadataEntry => ({ key, value });
export const flag = (name: string, value: boolean): FlagEntry => ({ flag: name, value });

export function kzvDocument(fields: Partial<KzvDocument> = {}): KzvDocument {
	return { ...emptyKzvDocument(), ...fields };
}

/** A document with something of every kind to enter by hand, and one linked and one unlinked role. */
export function mobyDick(): KzvDocument {
	return kzvDocument({
		mediaId: 4711,
		namedRoles: [
			namedRole('Kapitän Ahab', { germanVoice: 'Björn Krämer', personLink: 4, personLinkName: 'Björn Krämer' }),
			namedRole('Ishmael', { germanVoice: 'Ole Brandt', roleType: 'main' })
		],
		crewRoles: [crewEntry('Dialogbuch', { person: 'Ole Brandt' })],
		studios: [company('Hafenton Studio', '1-8', null), company('Nordkanal Synchron', null, 'nur Staffel 1')],
		publishers: [company('Walfang Medien', '', 'DVD')],
		metadata: [meta('Sender', 'Kanal 5'), meta('Jahr', ''), meta('Format', null), meta('Länge', '92 min')],
		flags: [flag('Kinofassung', true), flag('Gekürzt', false), flag('Untertitel', true)]
	});
}
