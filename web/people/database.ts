// Where the local person directory lives and how it is opened, with the statements that build
// and query it. The file is a cache of the content server's persons: every rebuild deletes it.

import { invoke } from '#host-api/core.ts';
import { BaseDirectory, join, resolveDirectory } from '#host-api/path.ts';
import Database from '#host-api/sql.ts';

/** One row of the `people` table. */
export interface PersonRow {
	id: number;
	primaryName: string;
	names: string | null;
	namedRoles: number;
	ensembleRoles: number;
	crew: number;
}

export const PEOPLE_DATABASE_FILE = 'kelvaro.db';

// The statements are sent exactly as written here; several lines travel joined by line feeds.
export const CREATE_PEOPLE_TABLE = [
	'CREATE TABLE IF NOT EXISTS people (',
	'  id INTEGER PRIMARY KEY,',
	'  primaryName TEXT NOT NULL,',
	'  names TEXT,',
	'  namedRoles INTEGER DEFAULT 0,',
	'  ensembleRoles INTEGER DEFAULT 0,',
	'  crew INTEGER DEFAULT 0',
	');'
].join('\n');

export const CREATE_METADATA_TABLE = [
	'CREATE TABLE IF NOT EXISTS metadata (',
	'  fetchedAt DATETIME DEFAULT CURRENT_TIMESTAMP',
	');'
].join('\n');

export const INSERT_PERSON =
	'INSERT INTO people (id, primaryName, names, namedRoles, ensembleRoles, crew) VALUES (?, ?, ?, ?, ?, ?)';

export const INSERT_METADATA = 'INSERT INTO metadata (fetchedAt) VALUES (CURRENT_TIMESTAMP);';

export const SELECT_EXACT_NAME = 'SELECT id, primaryName FROM people WHERE primaryName = ? LIMIT 1;';

export const SELECT_NAME_IN_NAMES = 'SELECT id, primaryName FROM people WHERE names LIKE ? LIMIT 1;';

export const SEARCH_PEOPLE =
	'SELECT id, primaryName, names FROM people WHERE primaryName LIKE ? OR names LIKE ? LIMIT 15;';

/** The absolute path of `kelvaro.db`: the application data directory joined with the file name. */
export async function peopleDatabasePath(): Promise<string> {
	const dataDir = await resolveDirectory(BaseDirectory.AppData);
	return join(dataDir, PEOPLE_DATABASE_FILE);
}

/** The SQL service's address of the database file at `path`. */
export function peopleDatabaseAddress(path: string): string {
	return `sqlite:${path}`;
}

/**
 * Loads the person database with a load of its own. The SQL service keeps one pool per address,
 * so this replaces whatever pool an earlier user left on the same address. A caller that has
 * computed the path already passes it along.
 */
export async function openPeopleDatabase(path?: string): Promise<Database> {
	return Database.load(peopleDatabaseAddress(path ?? (await peopleDatabasePath())));
}

/** Closes every database of the SQL service, not only the person database. */
export function closeAllDatabases(): Promise<boolean> {
	return invoke<boolean>('plugin:sql|close', {});
}
