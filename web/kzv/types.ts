// The KZV document: the cast and crew of one media title, as read from a `.tsv` list and
// stored in a `.kzv` file. A field without a value holds null, which stays distinct from "".

export interface NamedRole {
	roleName: string;
	germanVoice: string | null;
	originalVoice: string | null;
	roleType: string | null;
	sourceQuality: string | null;
	episodes: string | null;
	personLink: number | null;
	personLinkName: string | null;
}

export interface EnsembleEntry {
	germanVoice: string;
	episodes: string | null;
	sourceQuality: string | null;
	note: string | null;
	personLink: number | null;
	personLinkName: string | null;
}

export interface CrewEntry {
	role: string;
	person: string | null;
	episodes: string | null;
	sourceQuality: string | null;
	note: string | null;
	personLink: number | null;
	personLinkName: string | null;
}

export interface CompanyEntry {
	companyName: string;
	episodes: string | null;
	note: string | null;
}

export interface MetadataEntry {
	key: string;
	value: string | null;
}

export interface FlagEntry {
	flag: string;
	value: boolean;
}

export interface KzvDocument {
	mediaId: number | null;
	namedRoles: NamedRole[];
	ensembleRoles: EnsembleEntry[];
	crewRoles: CrewEntry[];
	studios: CompanyEntry[];
	publishers: CompanyEntry[];
	metadata: MetadataEntry[];
	flags: FlagEntry[];
}

/** The three lists whose entries can be linked to a person. */
export type RoleTableKey = 'namedRoles' | 'ensembleRoles' | 'crewRoles';

export type RoleEntry = NamedRole | EnsembleEntry | CrewEntry;

// Field orders are part of the file format: the writer emits every field in exactly this order.
export const KZV_DOCUMENT_FIELDS = [
	'mediaId',
	'namedRoles',
	'ensembleRoles',
	'crewRoles',
	'studios',
	'publishers',
	'metadata',
	'flags'
] as const satisfies readonly (keyof KzvDocument)[];

export const NAMED_ROLE_FIELDS = [
	'roleName',
	'germanVoice',
	'originalVoice',
	'roleType',
	'sourceQuality',
	'episodes',
	'personLink',
	'personLinkName'
] as const satisfies readonly (keyof NamedRole)[];

export const ENSEMBLE_ENTRY_FIELDS = [
	'germanVoice',
	'episodes',
	'sourceQuality',
	'note',
	'personLink',
	'personLinkName'
] as const satisfies readonly (keyof EnsembleEntry)[];

export const CREW_ENTRY_FIELDS = [
	'role',
	'person',
	'episodes',
	'sourceQuality',
	'note',
	'personLink',
	'personLinkName'
] as const satisfies readonly (keyof CrewEntry)[];

export const COMPANY_ENTRY_FIELDS = ['companyName', 'episodes', 'note'] as const satisfies readonly (keyof CompanyEntry)[];

export const METADATA_ENTRY_FIELDS = ['key', 'value'] as const satisfies readonly (keyof MetadataEntry)[];

export const FLAG_ENTRY_FIELDS = ['flag', 'value'] as const satisfies readonly (keyof FlagEntry)[];

/** The entry fields of each list of the document, in file order. */
export const LIST_ENTRY_FIELDS = {
	namedRoles: NAMED_ROLE_FIELDS,
	ensembleRoles: ENSEMBLE_ENTRY_FIELDS,
	crewRoles: CREW_ENTRY_FIELDS,
	studios: COMPANY_ENTRY_FIELDS,
	publishers: COMPANY_ENTRY_FIELDS,
	metadata: METADATA_ENTRY_FIELDS,
	flags: FLAG_ENTRY_FIELDS
} as const satisfies { [K in Exclude<keyof KzvDocument, 'mediaId'>]: readonly string[] };

// Role vocabularies. The document keeps whatever text a cell held; only the converter page
// judges a value against these words.
export const RoleType = ['main', 'secondary', 'extra', 'misc', 'unknown'] as const;
export type RoleType = (typeof RoleType)[number];

export const SourceQuality = ['confirmed', 'probable', 'guess'] as const;
export type SourceQuality = (typeof SourceQuality)[number];

export function isRoleType(value: string | null | undefined): value is RoleType {
	return (RoleType as readonly (string | null | undefined)[]).includes(value);
}

export function isSourceQuality(value: string | null | undefined): value is SourceQuality {
	return (SourceQuality as readonly (string | null | undefined)[]).includes(value);
}

export function emptyKzvDocument(): KzvDocument {
	return {
		mediaId: null,
		namedRoles: [],
		ensembleRoles: [],
		crewRoles: [],
		studios: [],
		publishers: [],
		metadata: [],
		flags: []
	};
}

// Which fields hold what, so that a decoded value can be told apart from a KZV document.
type FieldKind = 'text' | 'link' | 'flag';

function fieldKind(list: keyof typeof LIST_ENTRY_FIELDS, field: string): FieldKind {
	if (field === 'personLink') return 'link';
	if (list === 'flags' && field === 'value') return 'flag';
	// Key cells count as text that may be nil: a parsed list always fills them, but a file
	// written elsewhere may not, and the importer copes with that.
	return 'text';
}

function isPlainRecord(value: unknown): value is Record<string, unknown> {
	if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
	const proto = Object.getPrototypeOf(value);
	return proto === Object.prototype || proto === null;
}

function isId(value: unknown): boolean {
	return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}

function fieldFits(kind: FieldKind, value: unknown): boolean {
	switch (kind) {
		case 'text':
			return value === null || typeof value === 'string';
		case 'link':
			return value === null || isId(value);
		case 'flag':
			return typeof value === 'boolean';
	}
}

/**
 * Whether a decoded value has the shape of a KZV document: a map with the eight fields, each list
 * an array of entry maps that carry every field of their type with a value of the right kind. A
 * `.kzv` file may hold any MessagePack value, and nothing should be built from one that is not a
 * document.
 */
export function isKzvDocument(value: unknown): value is KzvDocument {
	if (!isPlainRecord(value)) return false;
	for (const field of KZV_DOCUMENT_FIELDS) {
		if (!Object.hasOwn(value, field)) return false;
	}
	const mediaId = value.mediaId;
	if (mediaId !== null && !(isId(mediaId) && (mediaId as number) > 0)) return false;
	for (const list of Object.keys(LIST_ENTRY_FIELDS) as (keyof typeof LIST_ENTRY_FIELDS)[]) {
		const entries = value[list];
		if (!Array.isArray(entries)) return false;
		for (const entry of entries) {
			if (!isPlainRecord(entry)) return false;
			for (const field of LIST_ENTRY_FIELDS[list]) {
				if (!Object.hasOwn(entry, field)) return false;
				if (!fieldFits(fieldKind(list, field), entry[field])) return false;
			}
		}
	}
	return true;
}
