// Rebuilds the local person directory from the content server: the old file is deleted, the
// tables are created anew, and the persons are fetched page by page and inserted one by one.
// The start gate polls status and progress while the chain of awaited steps runs.

import { exists, remove } from '#host-api/fs.ts';
import type Database from '#host-api/sql.ts';
import { createRestClient, type RestClient } from '#content/rest.ts';
import {
	CREATE_METADATA_TABLE,
	CREATE_PEOPLE_TABLE,
	INSERT_METADATA,
	INSERT_PERSON,
	closeAllDatabases,
	openPeopleDatabase,
	peopleDatabasePath
} from './database.ts';

/** Persons asked for in one request. */
export const PERSON_PAGE_SIZE = 500;

export type UpdaterStatus = 'idle' | 'in-progress' | 'completed' | 'failed';

/** Persons inserted so far, and how many the content server counted. */
export interface RefreshProgress {
	progress: number;
	goal: number;
}

/** One of a person's names, as the content server gives it; only the two parts are stored. */
export interface PersonNameParts {
	firstName?: string | null;
	lastName?: string | null;
}

/** A person as a page of `/items/person` gives it, as far as the directory reads it. */
export interface PersonPageItem {
	id: number;
	name: string;
	names?: PersonNameParts[] | null;
	namedRoles?: unknown[] | null;
	ensembleRoles?: unknown[] | null;
	crew?: unknown[] | null;
}

/**
 * The text stored in `names`: each name's first and last name joined by a blank (an absent or
 * empty part left out), and those texts joined by ";", so an empty name leaves two ";" side by side.
 */
export function namesText(names: PersonNameParts[] | null | undefined): string {
	return (names ?? [])
		.map((name) =>
			[name.firstName, name.lastName].filter((part) => typeof part === 'string' && part !== '').join(' ')
		)
		.join(';');
}

function listLength(list: unknown[] | null | undefined): number {
	return Array.isArray(list) ? list.length : 0;
}

// Counts of some databases arrive as decimal text; anything else is no count.
function readCount(answer: unknown): number {
	const value = (answer as { data?: { countDistinct?: { id?: unknown } }[] } | undefined)?.data?.[0]
		?.countDistinct?.id;
	const count = typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : value;
	if (typeof count !== 'number' || !Number.isSafeInteger(count) || count < 0) {
		throw new Error('the content server gave no person count');
	}
	return count;
}

function readPage(answer: unknown): PersonPageItem[] {
	const data = (answer as { data?: unknown } | undefined)?.data;
	if (!Array.isArray(data)) throw new Error('the content server gave no list of persons');
	return data as PersonPageItem[];
}

export class PeopleDatabaseUpdater {
	status: UpdaterStatus = 'idle';
	dbPath: string | undefined = undefined;
	rest: RestClient | undefined = undefined;
	goalCount = 0;
	progress = 0;
	db: Database | undefined = undefined;

	/**
	 * Runs the whole rebuild with the editor's API key and resolves when it has ended, whether it
	 * completed or failed; the outcome is the status. An updater rebuilds once: a second call
	 * does nothing.
	 */
	async start(apiKey: string): Promise<void> {
		if (this.status !== 'idle') return;
		this.status = 'in-progress';
		try {
			this.dbPath = await peopleDatabasePath();
			await this.deleteDatabase();
			await this.initDatabase();
			this.rest = createRestClient(apiKey);
			await this.fetchPeople();
			this.status = 'completed';
			await this.db!.execute(INSERT_METADATA);
		} catch (error) {
			console.error('Rebuilding the person directory failed:', error);
			await this.closeOwnDatabase();
			this.status = 'failed';
			return;
		}
		// Nobody waits for this close; a failure of it changes nothing about the rebuild.
		closeAllDatabases().catch((error) => console.error('Closing the databases failed:', error));
	}

	/**
	 * Removes an existing `kelvaro.db`. Every pool is closed first: the linker leaves its pool open
	 * on the file, and a file still in use cannot be removed on some systems, while elsewhere its
	 * connection would keep the old log and shared-memory files beside the new database.
	 */
	async deleteDatabase(): Promise<void> {
		const path = this.dbPath!;
		if (!(await exists(path))) return;
		await closeAllDatabases();
		await remove(path);
	}

	/** Opens the (new, empty) database and creates both tables. */
	async initDatabase(): Promise<void> {
		this.db = await openPeopleDatabase(this.dbPath);
		await this.db.execute(CREATE_PEOPLE_TABLE);
		await this.db.execute(CREATE_METADATA_TABLE);
	}

	/** Asks for the number of persons, then for as many pages as that count needs, one after another. */
	async fetchPeople(): Promise<void> {
		const rest = this.rest!;
		this.goalCount = readCount(await rest.get('/items/person', { aggregate: { countDistinct: 'id' } }));
		for (let page = 0; page * PERSON_PAGE_SIZE < this.goalCount; page++) {
			const answer = await rest.get('/items/person', {
				fields: ['*'],
				limit: PERSON_PAGE_SIZE,
				offset: page * PERSON_PAGE_SIZE
			});
			await this.addPeople(readPage(answer));
		}
	}

	/** Inserts one page's persons in the order received; every insert commits on its own. */
	async addPeople(people: PersonPageItem[]): Promise<void> {
		const db = this.db!;
		for (const person of people) {
			await db.execute(INSERT_PERSON, [
				person.id ?? null,
				person.name ?? null,
				namesText(person.names),
				listLength(person.namedRoles),
				listLength(person.ensembleRoles),
				listLength(person.crew)
			]);
			this.progress += 1;
		}
	}

	getStatus(): UpdaterStatus {
		return this.status;
	}

	getProgress(): RefreshProgress {
		return { progress: this.progress, goal: this.goalCount };
	}

	// A failed rebuild lets go of its own pool, so that the half-built file is not held open
	// until the program ends.
	private async closeOwnDatabase(): Promise<void> {
		if (!this.db) return;
		try {
			await this.db.close(this.db.path);
		} catch (error) {
			console.error('Closing the person database failed:', error);
		}
	}
}
