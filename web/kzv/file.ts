// Writing and reading `.kzv` files through the host's file-access service.

import { readFile, writeFile } from '#host-api/fs.ts';
import { decodeKzvFile, encodeKzvDocument } from './codec.ts';
import type { KzvDocument } from './types.ts';

/**
 * Writes the document to `path`, creating the file or replacing its content. Rejects with the
 * file-access service's error text when the file cannot be written.
 */
export async function writeKzvFile(doc: KzvDocument, path: string): Promise<void> {
	await writeFile(path, encodeKzvDocument(doc));
}

/**
 * Reads the MessagePack value that the file at `path` holds. For a file that `writeKzvFile` wrote
 * this is a `KzvDocument`; any other value comes back unchanged, so callers that need a document
 * check it with `isKzvDocument`. Rejects with the file-access service's error text when the file
 * cannot be read, and with a `KzvDecodeError` when it is not exactly one MessagePack value.
 */
export async function readKzvFile(path: string): Promise<unknown> {
	return decodeKzvFile(await readFile(path));
}
