// An in-memory host for the settings store's tests: the path service's two application
// folders, a file system with the file-access service's answers and error texts, and a
// credential store, over the page-side bridge double, which records every call as the host
// would receive it (headers included).
import { installBridgeDouble, type CommandDouble } from '#host-api/bridge-double.ts';

export interface RecordedCall {
	cmd: string;
	args: unknown;
	headers?: Record<string, string>;
}

export interface HostDouble {
	calls: RecordedCall[];
	/** Files by absolute path, as text. */
	files: Map<string, string>;
	folders: Set<string>;
	secrets: Map<string, string>;
	configDir: string;
	dataDir: string;
	/** Makes the next call of `cmd` reject with `text`. */
	failNext(cmd: string, text: string): void;
	uninstall(): void;
}

export function installHostDouble(
	options: { configDir?: string; dataDir?: string; folders?: string[] } = {}
): HostDouble {
	const configDir = options.configDir ?? '/home/anna/.config/com.veltranedb.kelvaro.desktop';
	const dataDir = options.dataDir ?? '/home/anna/.local/share/com.veltranedb.kelvaro.desktop';
	const folders = new Set(options.folders ?? ['/', '/home', '/home/anna', '/home/anna/.config', '/home/anna/.local', '/home/anna/.local/share']);
	const files = new Map<string, string>();
	const secrets = new Map<string, string>();

	const parentOf = (path: string) => path.slice(0, Math.max(1, path.lastIndexOf('/')));
	const resolve = (args: Record<string, unknown>) => {
		const path = String(args.path);
		const baseDir = (args.options as { baseDir?: number } | undefined)?.baseDir;
		if (baseDir === undefined) return path;
		if (baseDir === 13) return `${configDir}/${path}`;
		if (baseDir === 14) return `${dataDir}/${path}`;
		throw `unknown base directory ${baseDir}`;
	};
	const decode = (bytes: unknown) => new TextDecoder().decode(bytes as Uint8Array);

	const commands: Record<string, CommandDouble> = {
		'plugin:path|resolve_directory': (args) => {
			if (args.directory === 13) return configDir;
			if (args.directory === 14) return dataDir;
			throw 'unknown directory';
		},
		'plugin:fs|exists': (args) => {
			const path = resolve(args);
			return folders.has(path) || files.has(path);
		},
		'plugin:fs|mkdir': (args) => {
			const path = resolve(args);
			const recursive = (args.options as { recursive?: boolean } | undefined)?.recursive === true;
			if (recursive && folders.has(path)) return null;
			if (folders.has(path) || files.has(path)) {
				throw `failed to create directory at path: ${path} with error: File exists (os error 17)`;
			}
			if (recursive && !folders.has(parentOf(path))) {
				const parents: string[] = [];
				for (let p = parentOf(path); p !== '/' && !folders.has(p); p = parentOf(p)) {
					if (files.has(p)) {
						throw `failed to create directory at path: ${path} with error: Not a directory (os error 20)`;
					}
					parents.push(p);
				}
				for (const p of parents) folders.add(p);
			}
			if (!folders.has(parentOf(path))) {
				throw `failed to create directory at path: ${path} with error: No such file or directory (os error 2)`;
			}
			folders.add(path);
			return null;
		},
		'plugin:fs|read_text_file': (args) => {
			const path = resolve(args);
			const text = files.get(path);
			if (text === undefined) {
				throw `failed to open file at path: ${path} with error: No such file or directory (os error 2)`;
			}
			return new TextEncoder().encode(text).buffer;
		},
		'plugin:fs|write_text_file': (args, headers) => {
			const target = decodeURIComponent(headers?.path ?? '');
			const options = JSON.parse(headers?.options ?? 'null') ?? {};
			const path = resolve({ path: target, options });
			if (!folders.has(parentOf(path))) {
				throw `failed to open file at path: ${path} with error: No such file or directory (os error 2)`;
			}
			files.set(path, decode(args));
			return null;
		},
		'plugin:credentials|get': (args) => secrets.get(String(args.name)) ?? null,
		'plugin:credentials|set': (args) => {
			secrets.set(String(args.name), String(args.secret));
			return null;
		},
		'plugin:credentials|delete': (args) => {
			secrets.delete(String(args.name));
			return null;
		}
	};

	const bridge = installBridgeDouble(commands);

	return {
		calls: bridge.calls,
		files,
		folders,
		secrets,
		configDir,
		dataDir,
		failNext: bridge.failNext,
		uninstall: bridge.uninstall
	};
}
