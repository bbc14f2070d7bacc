// The person search behind the search modal: one database handle of its own, a statement per
// change of the search text, and results that always belong to the latest text searched for.

import type Database from '#host-api/sql.ts';
import type { PersonSearchRow } from '#people/lookup.ts';

export interface SearchSteps {
	open: () => Promise<Database>;
	search: (text: string, db: Database) => Promise<PersonSearchRow[]>;
	closeAll: () => Promise<unknown>;
}

export class PersonSearch {
	results: PersonSearchRow[] = $state([]);
	closing = $state(false);
	#steps: SearchSteps;
	#db: Database | null = null;
	#latest = 0;

	constructor(steps: SearchSteps) {
		this.#steps = steps;
	}

	get hasDatabase(): boolean {
		return this.#db !== null;
	}

	/**
	 * Opens the database and searches for the text the field holds then; without a database
	 * nothing is searched. Given as a reader, the text is read once the database is open, so
	 * that keys typed while it opened are not searched for in vain.
	 */
	async open(text: string | (() => string)): Promise<void> {
		try {
			this.#db = await this.#steps.open();
		} catch (error) {
			console.error(error);
			this.#db = null;
			return;
		}
		if (this.closing) return;
		this.run(typeof text === 'function' ? text() : text);
	}

	/**
	 * Starts a search without waiting for it. Answers that arrive after the answer of a later
	 * search are dropped, and a failing statement leaves the results as they were.
	 */
	run(text: string): void {
		const db = this.#db;
		if (db === null || this.closing) return;
		const query = ++this.#latest;
		this.#steps.search(text, db).then(
			(rows) => {
				if (query === this.#latest && !this.closing) this.results = rows;
			},
			(error) => console.error(error)
		);
	}

	/** Ends every database when one was opened, and forgets the handle; a failed close still ends the search. */
	async close(): Promise<void> {
		this.closing = true;
		try {
			if (this.#db !== null) await this.#steps.closeAll();
		} catch (error) {
			console.error(error);
		} finally {
			this.#db = null;
		}
	}
}
