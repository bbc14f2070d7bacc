// Automatic linking: every role entry of a document is matched by name against the local person
// directory. The database is opened with a load of its own and deliberately left open: its pool
// lasts until the next close of all databases.

import { openPeopleDatabase } from '#people/database.ts';
import { findPersonByName } from '#people/lookup.ts';
import type { KzvDocument } from './types.ts';

/**
 * Sets `personLink` and `personLinkName` of every named role, ensemble entry and crew entry, in
 * that order, from one lookup each (the German voice, for crew the person); an entry whose name
 * finds nobody ends unlinked. Lookups run one after another. Gives the same document back, or
 * rejects with the SQL service's error, leaving the links set so far in place.
 */
export async function autoLinkPeople(doc: KzvDocument): Promise<KzvDocument> {
	const db = await openPeopleDatabase();
	for (const role of doc.namedRoles) {
		const found = await findPersonByName(role.germanVoice, db);
		role.personLink = found.id;
		role.personLinkName = found.primaryName;
		console.log(role.personLink);
	}
	for (const entry of doc.ensembleRoles) {
		const found = await findPersonByName(entry.germanVoice, db);
		entry.personLink = found.id;
		entry.personLinkName = found.primaryName;
	}
	for (const entry of doc.crewRoles) {
		const found = await findPersonByName(entry.person, db);
		entry.personLink = found.id;
		entry.personLinkName = found.primaryName;
	}
	return doc;
}
