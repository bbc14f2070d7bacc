// The `.kzv` bytes: one MessagePack value and nothing else. Writing emits every field of the
// document in its fixed order, absent values as nil, each value in its smallest form; reading
// takes exactly one value of any kind and hands it back as it stands.

import { DecodeError, Decoder, ExtData, encode, type ExtensionCodecType } from '@msgpack/msgpack';
import { KZV_DOCUMENT_FIELDS, LIST_ENTRY_FIELDS, type KzvDocument } from './types.ts';

// Extension values are passed through as raw ExtData: the library's own timestamp codec would
// turn type -1 into a Date (and refuse odd lengths), which is not the value the file holds.
const rawExtensions: ExtensionCodecType<undefined> = {
	tryToEncode: () => null,
	decode: (data, extType) => new ExtData(extType, data)
};

// Text must be written as UTF-8; a lone surrogate has no UTF-8 form, so it is written as
// U+FFFD instead of the invalid bytes the encoder would otherwise produce.
function fieldValue(value: unknown): unknown {
	if (value === undefined || value === null) return null;
	if (typeof value === 'string') return value.toWellFormed();
	return value;
}

function orderedRecord(source: object, fields: readonly string[]): Record<string, unknown> {
	const record: Record<string, unknown> = {};
	const values = source as Record<string, unknown>;
	for (const field of fields) record[field] = fieldValue(values[field]);
	return record;
}

/** Encodes a document as the `.kzv` file's bytes. */
export function encodeKzvDocument(doc: KzvDocument): Uint8Array {
	const value: Record<string, unknown> = {};
	for (const field of KZV_DOCUMENT_FIELDS) {
		if (field === 'mediaId') {
			value.mediaId = fieldValue(doc.mediaId);
			continue;
		}
		const fields = LIST_ENTRY_FIELDS[field];
		const entries = (doc[field] ?? []) as readonly object[];
		value[field] = entries.map((entry) => orderedRecord(entry, fields));
	}
	return encode(value, { extensionCodec: rawExtensions });
}

// 64-bit integers are decoded as bigint so that none loses precision; those that fit a safe
// JavaScript number become numbers again, as a document's ids are.
function narrow(value: bigint): number | bigint {
	const asNumber = Number(value);
	return Number.isSafeInteger(asNumber) ? asNumber : value;
}

function isMapRecord(value: unknown): value is Record<string, unknown> {
	if (typeof value !== 'object' || value === null) return false;
	const proto = Object.getPrototypeOf(value);
	return proto === Object.prototype || proto === null;
}

// Iterative, since a file may nest arrays far deeper than the call stack allows.
function narrowBigInts(root: unknown): unknown {
	if (typeof root === 'bigint') return narrow(root);
	const pending: unknown[] = [root];
	while (pending.length > 0) {
		const container = pending.pop();
		if (Array.isArray(container)) {
			for (let i = 0; i < container.length; i++) {
				const item = container[i];
				if (typeof item === 'bigint') container[i] = narrow(item);
				else if (typeof item === 'object' && item !== null) pending.push(item);
			}
		} else if (isMapRecord(container)) {
			for (const key of Object.keys(container)) {
				const item = container[key];
				if (typeof item === 'bigint') container[key] = narrow(item);
				else if (typeof item === 'object' && item !== null) pending.push(item);
			}
		}
	}
	return root;
}

// Map keys may be strings or numbers of any form. A key in the 64-bit forms arrives as a bigint
// and becomes the decimal text of its exact value, as every number key becomes a property name.
function mapKey(key: unknown): string | number {
	if (typeof key === 'string' || typeof key === 'number') return key;
	if (typeof key === 'bigint') return key.toString();
	throw new DecodeError(`The type of key must be string or number but ${typeof key}`);
}

/**
 * Decodes exactly one MessagePack value that must span all of `bytes`. Throws when the bytes end
 * inside the value, when bytes follow it, on the reserved byte 0xc1 and on map keys that are
 * neither strings nor numbers.
 */
export function decodeKzvValue(bytes: Uint8Array): unknown {
	const decoder = new Decoder({ extensionCodec: rawExtensions, useBigInt64: true, mapKeyConverter: mapKey });
	return narrowBigInts(decoder.decode(bytes));
}

/**
 * A file's bytes that are not exactly one MessagePack value. It tells an empty file apart from a
 * damaged one, and keeps the decoder's own error as its `cause` for whoever debugs.
 */
export class KzvDecodeError extends Error {
	/** Whether the file held no bytes at all. */
	readonly empty: boolean;

	constructor(empty: boolean, cause: unknown) {
		const detail = cause instanceof Error ? cause.message : String(cause);
		super(empty ? `The .kzv file is empty: ${detail}` : `The .kzv file is not one MessagePack value: ${detail}`, { cause });
		this.name = 'KzvDecodeError';
		this.empty = empty;
	}
}

/** Decodes a file's bytes as `decodeKzvValue` does; any failure becomes a `KzvDecodeError`. */
export function decodeKzvFile(bytes: Uint8Array): unknown {
	try {
		return decodeKzvValue(bytes);
	} catch (error) {
		throw new KzvDecodeError(bytes.length === 0, error);
	}
}
