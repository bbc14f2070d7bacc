// The page API of the host's SQL service: a handle on one database address. The host keeps one
// connection pool per address text, so the handle is nothing but that text.

import { invoke } from './core.ts';

/** What `execute` answers. */
export interface QueryResult {
	/** Rows the statement changed (SQLite's count for the connection that ran it). */
	rowsAffected: number;
	/** The connection's last inserted row id; 0 if it never inserted. */
	lastInsertId: number;
}

/**
 * Values for the statement's parameters ("?", "?N", "$N"): null as NULL, strings as TEXT,
 * numbers as REAL, anything else as its JSON text.
 */
export type BindValues = unknown[];

export class Database {
	/** The address as the host keys it: "sqlite:" followed by a path. */
	readonly path: string;

	constructor(path: string) {
		this.path = path;
	}

	/**
	 * Opens the database that `address` names ("sqlite:" + a path; a relative path lies in the
	 * application configuration directory), creating the file when it is missing. Loading an
	 * address again gives it a fresh pool in place of the old one.
	 */
	static async load(address: string): Promise<Database> {
		const path = await invoke<string>('plugin:sql|load', { db: address });
		return new Database(path);
	}

	/** Runs a statement that changes data. */
	async execute(query: string, values?: BindValues): Promise<QueryResult> {
		const [rowsAffected, lastInsertId] = await invoke<[number, number]>('plugin:sql|execute', {
			db: this.path,
			query,
			values: values ?? []
		});
		return { rowsAffected, lastInsertId };
	}

	/** Runs a query and answers its rows, each an object keyed by column name. */
	async select<T>(query: string, values?: BindValues): Promise<T> {
		return invoke<T>('plugin:sql|select', { db: this.path, query, values: values ?? [] });
	}

	/**
	 * Closes the pool of `db`, or, without an address, every pool of the service (not only this
	 * handle's). A closed address answers "attempted to acquire a connection on a closed pool"
	 * until it is loaded again.
	 */
	async close(db?: string): Promise<boolean> {
		return invoke<boolean>('plugin:sql|close', db === undefined ? {} : { db });
	}
}

export default Database;
