// The page API of the host's path service: the application's folders and path arithmetic,
// done by the host with this system's rules.

import { invoke } from './core.ts';
import { BaseDirectory } from './fs.ts';

export { BaseDirectory };

/** The absolute folder of `directory`, with `path` joined to it when given. */
export function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
	return invoke<string>(
		'plugin:path|resolve_directory',
		path === undefined ? { directory } : { directory, path }
	);
}

/** The parts joined and normalised; an absolute part replaces everything before it. */
export function join(...paths: string[]): Promise<string> {
	return invoke<string>('plugin:path|join', { paths });
}

/**
 * The last component of `path`, without `ext` when it ends with it. Rejects with "path does
 * not have a basename" for a path without one.
 */
export function basename(path: string, ext?: string): Promise<string> {
	return invoke<string>('plugin:path|basename', ext === undefined ? { path } : { path, ext });
}
