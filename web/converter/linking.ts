// Linking entries of the three role tables to persons by hand, and what the person search shows
// of an entry and of a found person.

import type { CrewEntry, KzvDocument, RoleEntry, RoleTableKey } from '#kzv/types.ts';
import type { PersonSearchRow } from '#people/lookup.ts';
import { CONTENT_SERVER_URL } from '#content/servers.ts';

/** The entry that the person search is open for: its list and its row. */
export type SearchTarget = [table: RoleTableKey, row: number];

/** The labels of the name-part buttons, by the word's position. */
export const NAME_PART_LABELS = [
	'Vorname',
	'Zweitname',
	'Drittname',
	'Viertname',
	'Fünftname',
	'Sechstname',
	'Siebtname',
	'Achtname',
	'Neuntname',
	'Zehntname'
] as const;

const LAST_NAME_LABEL = 'Nachname';

/** The entry at the target, or undefined when the list has no element there. */
export function targetEntry(doc: KzvDocument, target: SearchTarget | null): RoleEntry | undefined {
	if (target === null) return undefined;
	const [table, row] = target;
	const list: readonly RoleEntry[] = doc[table];
	return Number.isInteger(row) && row >= 0 && row < list.length ? list[row] : undefined;
}

/** The name that a search for the target starts from: a crew entry's person, else the German voice. */
export function targetName(doc: KzvDocument, target: SearchTarget | null): string | null {
	const entry = targetEntry(doc, target);
	if (entry === undefined || target === null) return null;
	const name = target[0] === 'crewRoles' ? (entry as CrewEntry).person : (entry as { germanVoice: string | null }).germanVoice;
	return name ?? null;
}

/** Links the target's entry to the person; an unknown target changes nothing. */
export function linkPerson(
	doc: KzvDocument,
	target: SearchTarget | null,
	person: { id: number; primaryName: string }
): boolean {
	const entry = targetEntry(doc, target);
	if (entry === undefined) return false;
	entry.personLink = person.id;
	entry.personLinkName = person.primaryName;
	return true;
}

/** Removes an entry's link: both fields become absent. */
export function unlinkPerson(entry: RoleEntry): void {
	entry.personLink = null;
	entry.personLinkName = null;
}

/** One button per word of the name split at every blank; none for an absent name. */
export function nameParts(name: string | null): { word: string; label: string }[] {
	if (name === null) return [];
	const words = name.split(' ');
	return words.map((word, i) => ({
		word,
		label: words.length >= 2 && i === words.length - 1 ? LAST_NAME_LABEL : (NAME_PART_LABELS[i] ?? '')
	}));
}

/**
 * The line of a person's further names: `names` split at ";", without the primary name, joined
 * by ", " ("Keine" when that leaves only empty text); undefined when there are no other names.
 */
export function otherNamesLine(row: PersonSearchRow): string | undefined {
	const others = (row.names ?? '').split(';').filter((name) => name !== row.primaryName);
	if (others.length === 0) return undefined;
	const joined = others.join(', ');
	return `Weitere Namen: ${joined === '' ? 'Keine' : joined}`;
}

/** The person's page on the content server. */
export function personPageUrl(id: number): string {
	return `${CONTENT_SERVER_URL}/admin/content/person/${id}`;
}
