// The page API of the host's file-access service: test for, create and remove files and
// folders, read and write a file's bytes or text. Every path is checked by the host against the
// window's file scopes and the files the user dropped or picked; a refusal rejects with the
// host's error text ("forbidden path: ...").

import { invoke, resultBytes } from './core.ts';

/** Folders named by number; a relative path sent with one of them is taken inside it. */
export enum BaseDirectory {
	Audio = 1,
	Cache = 2,
	Config = 3,
	Data = 4,
	LocalData = 5,
	Document = 6,
	Download = 7,
	Picture = 8,
	Public = 9,
	Video = 10,
	Resource = 11,
	Temp = 12,
	AppConfig = 13,
	AppData = 14,
	AppLocalData = 15,
	AppCache = 16,
	AppLog = 17,
	Desktop = 18,
	Executable = 19,
	Font = 20,
	Home = 21,
	Runtime = 22,
	Template = 23
}

export interface FileOptions {
	baseDir?: BaseDirectory;
}

export interface MkdirOptions {
	/** Create every missing parent too; an existing folder is then no error. */
	recursive?: boolean;
	baseDir?: BaseDirectory;
}

export interface RemoveOptions {
	/** Remove a folder with everything in it. */
	recursive?: boolean;
	baseDir?: BaseDirectory;
}

export interface WriteFileOptions {
	/** Write at the end and keep the content (default: replace it). */
	append?: boolean;
	/** Create a missing file (default true). */
	create?: boolean;
	/** Fail when the file exists already. */
	createNew?: boolean;
	baseDir?: BaseDirectory;
}

type PathLike = string | URL;

function pathText(path: PathLike): string {
	return path instanceof URL ? path.toString() : path;
}

/** True when the path names something whose attributes can be read (links followed). */
export async function exists(path: PathLike, options?: FileOptions): Promise<boolean> {
	return await invoke<boolean>('plugin:fs|exists', { path: pathText(path), options });
}

export async function mkdir(path: PathLike, options?: MkdirOptions): Promise<void> {
	await invoke('plugin:fs|mkdir', { path: pathText(path), options });
}

export async function remove(path: PathLike, options?: RemoveOptions): Promise<void> {
	await invoke('plugin:fs|remove', { path: pathText(path), options });
}

/** The file's bytes, as the host read them. */
export async function readFile(path: PathLike, options?: FileOptions): Promise<Uint8Array> {
	const raw = await invoke<ArrayBuffer | number[]>('plugin:fs|read_file', {
		path: pathText(path),
		options
	});
	return resultBytes(raw);
}

/**
 * The file's text: its bytes decoded as UTF-8, each invalid sequence becoming U+FFFD and a
 * leading byte-order mark dropped. The host hands over the bytes unchanged.
 */
export async function readTextFile(path: PathLike, options?: FileOptions): Promise<string> {
	const raw = await invoke<ArrayBuffer | number[]>('plugin:fs|read_text_file', {
		path: pathText(path),
		options
	});
	return new TextDecoder('utf-8').decode(resultBytes(raw));
}

// The writers send the bytes as the raw request body; the target path travels percent-encoded
// in the `path` header and the options as their JSON text in the `options` header ("undefined"
// when there are none, which the host reads as the defaults).
function writeHeaders(path: PathLike, options?: WriteFileOptions): Record<string, string> {
	return {
		path: encodeURIComponent(pathText(path)),
		options: String(JSON.stringify(options))
	};
}

export async function writeFile(
	path: PathLike,
	data: Uint8Array,
	options?: WriteFileOptions
): Promise<void> {
	await invoke('plugin:fs|write_file', data, { headers: writeHeaders(path, options) });
}

/** Writes the text's UTF-8 bytes. */
export async function writeTextFile(
	path: PathLike,
	text: string,
	options?: WriteFileOptions
): Promise<void> {
	const bytes = new TextEncoder().encode(text);
	await invoke('plugin:fs|write_text_file', bytes, { headers: writeHeaders(path, options) });
}
