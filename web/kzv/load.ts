// Reading a dropped `.tsv` list into a linked KZV document.

import { readTextFile } from '#host-api/fs.ts';
import { autoLinkPeople } from './autolink.ts';
import { parseTsv } from './tsv.ts';
import type { KzvDocument } from './types.ts';

/**
 * Reads the file at `path` (decoded as UTF-8), parses it and links its entries to the person
 * directory. Rejects with the file-access service's error when the file cannot be read, and
 * with the SQL service's when the directory cannot be queried.
 */
export async function loadTsvFile(path: string): Promise<KzvDocument> {
	const text = await readTextFile(path);
	return autoLinkPeople(parseTsv(text));
}
