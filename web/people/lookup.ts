// Name lookups on the person directory, for the automatic linker and the converter's person
// search. The texts are handed to LIKE unescaped, so "_" and "%" in a name act as wildcards.

import type Database from '#host-api/sql.ts';
import { SEARCH_PEOPLE, SELECT_EXACT_NAME, SELECT_NAME_IN_NAMES, type PersonRow } from './database.ts';

/** A found person's id and primary name, or both null when nobody matched. */
export type PersonMatch = { id: number; primaryName: string } | { id: null; primaryName: null };

/** What the person search shows of a row. */
export type PersonSearchRow = Pick<PersonRow, 'id' | 'primaryName' | 'names'>;

const NOBODY: PersonMatch = Object.freeze({ id: null, primaryName: null });

/**
 * The person whose primary name is exactly `name`, else the first whose names hold it (case
 * ignored for A to Z only). Without a table order SQLite scans by id, so the lowest id wins among
 * equals; an exact match wins over a lower id whose names merely contain the text.
 */
export async function findPersonByName(
	name: string | null | undefined,
	db: Database
): Promise<PersonMatch> {
	if (name === null || name === undefined || name === '') return { ...NOBODY };
	const exact = await db.select<PersonSearchRow[]>(SELECT_EXACT_NAME, [name]);
	if (exact.length > 0) {
		console.log('Direct match found:', exact[0]);
		return { id: exact[0].id, primaryName: exact[0].primaryName };
	}
	const inNames = await db.select<PersonSearchRow[]>(SELECT_NAME_IN_NAMES, [`%${name}%`]);
	if (inNames.length > 0) return { id: inNames[0].id, primaryName: inNames[0].primaryName };
	return { ...NOBODY };
}

/** Up to 15 persons, lowest ids first, whose primary name or names contain `text`. */
export async function searchPeople(text: string, db: Database): Promise<PersonSearchRow[]> {
	const pattern = `%${text}%`;
	return db.select<PersonSearchRow[]>(SEARCH_PEOPLE, [pattern, pattern]);
}
