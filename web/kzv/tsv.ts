// Reading a tab-separated cast-and-crew list into a KZV document. Sections are opened by German
// marker rows; there is no quoting, so every tab separates cells and every line feed ends a row.

import { emptyKzvDocument, type KzvDocument } from './types.ts';

type Section = 'namedRoles' | 'ensembleRoles' | 'crewRoles' | 'studios' | 'publishers' | 'metadata' | 'flags';

const MEDIA_ID_MARKER = 'Media ID:';

const SECTION_MARKERS: ReadonlyMap<string, Section> = new Map([
	['Benannte Rollen', 'namedRoles'],
	['Ensemble', 'ensembleRoles'],
	['Mitwirkende', 'crewRoles'],
	['Studios', 'studios'],
	['Publisher', 'publishers'],
	['Weitere Daten', 'metadata'],
	['Flags', 'flags']
]);

// Column header rows are skipped in every section, whichever section they belong to.
const HEADER_WORDS: ReadonlySet<string> = new Set([
	'Rolle',
	'Deutsche Stimme',
	'Tätigkeit',
	'Firmenname',
	'Typ',
	'Flag'
]);

// Read like an integer literal: leading whitespace, an optional sign, "0x"/"0X" for hexadecimal,
// digits up to the first character that is not one.
const MEDIA_ID_PREFIX = /^\s*([+-]?)(?:0[xX]([0-9a-fA-F]+)|([0-9]+))/;

/**
 * The media id that a cell begins with, or null when it holds none greater than 0. Ids beyond
 * the largest exact JavaScript integer are refused as well: they could be neither sent to the
 * content server nor written to a `.kzv` file as the integer they claim to be.
 */
export function readMediaId(cell: string | undefined): number | null {
	if (cell === undefined) return null;
	const match = MEDIA_ID_PREFIX.exec(cell);
	if (match === null) return null;
	const [, sign, hexDigits, decimalDigits] = match;
	let value = hexDigits !== undefined ? BigInt(`0x${hexDigits}`) : BigInt(decimalDigits);
	if (sign === '-') value = -value;
	if (value <= 0n || value > BigInt(Number.MAX_SAFE_INTEGER)) return null;
	return Number(value);
}

function flagValue(cell: string | undefined): boolean {
	const word = cell?.toLowerCase();
	return word === 'true' || word === 'wahr';
}

function addEntry(doc: KzvDocument, section: Section, cells: string[]): void {
	// A cell that does not exist gives an absent field; an existing cell keeps its text, "" too.
	const cell = (i: number): string | null => cells[i] ?? null;
	const key = cells[0];
	switch (section) {
		case 'namedRoles':
			doc.namedRoles.push({
				roleName: key,
				germanVoice: cell(1),
				originalVoice: cell(2),
				roleType: cell(3),
				sourceQuality: cell(4),
				episodes: cell(5),
				personLink: null,
				personLinkName: null
			});
			break;
		case 'ensembleRoles':
			doc.ensembleRoles.push({
				germanVoice: key,
				episodes: cell(1),
				sourceQuality: cell(2),
				note: cell(3),
				personLink: null,
				personLinkName: null
			});
			break;
		case 'crewRoles':
			doc.crewRoles.push({
				role: key,
				person: cell(1),
				episodes: cell(2),
				sourceQuality: cell(3),
				note: cell(4),
				personLink: null,
				personLinkName: null
			});
			break;
		case 'studios':
		case 'publishers':
			doc[section].push({ companyName: key, episodes: cell(1), note: cell(2) });
			break;
		case 'metadata':
			doc.metadata.push({ key, value: cell(1) });
			break;
		case 'flags':
			doc.flags.push({ flag: key, value: flagValue(cells[1]) });
			break;
	}
}

/** Turns the text of a `.tsv` list into a document whose role entries are not linked yet. */
export function parseTsv(text: string): KzvDocument {
	const doc = emptyKzvDocument();
	let section: Section = 'namedRoles';
	for (const line of text.split('\n')) {
		// A row without a first cell is dropped whole, so its other cells never shift left.
		const tab = line.indexOf('\t');
		const firstCell = tab === -1 ? line : line.slice(0, tab);
		if (firstCell.trim() === '') continue;

		// Trimming the line takes a carriage return and trailing empty cells with it.
		const cells = line.trim().split('\t');
		const first = cells[0];
		if (first === MEDIA_ID_MARKER) {
			const id = readMediaId(cells[1]);
			if (id !== null) doc.mediaId = id;
			continue;
		}
		const opened = SECTION_MARKERS.get(first);
		if (opened !== undefined) {
			section = opened;
			continue;
		}
		if (HEADER_WORDS.has(first)) continue;
		addEntry(doc, section, cells);
	}
	return doc;
}
