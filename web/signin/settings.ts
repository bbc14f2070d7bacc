// The settings store: the two YAML files in the application configuration directory and the
// signed-in state. The API key itself lives in the user's credential store; `.auth.yaml` only
// ever keeps `token: ""` once this store has seen it.
import YAML from 'yaml';
import { API_KEY_ENTRY, deleteSecret, getSecret, setSecret } from '../host-api/credentials.ts';
import { BaseDirectory, exists, mkdir, readTextFile, writeTextFile } from '../host-api/fs.ts';
import { resolveDirectory } from '../host-api/path.ts';

/** The parsed `config.yaml`; the program reads none of its keys. */
export type ConfigSettings = Record<string, unknown>;

/** The map of `.auth.yaml` with `token` set to the stored API key ("" when signed out). */
export type AuthSettings = Record<string, unknown> & { token: string };

/** What the main area's layout load gives its pages. */
export interface CoreLayoutData {
	config: ConfigSettings;
	auth: AuthSettings;
}

export const CONFIG_FILE = 'config.yaml';
export const AUTH_FILE = '.auth.yaml';

const IN_CONFIG_DIR = { baseDir: BaseDirectory.AppConfig };

/**
 * Makes sure that the folder exists, creating it (not its parents) when it is missing. A folder
 * that appears while it is being created, by a concurrent call for instance, counts as made.
 */
export async function ensureDir(path: string): Promise<void> {
	if (await exists(path)) return;
	try {
		// With its parents: a fresh Linux account may lack ~/.local/share, and the data folder
		// below it must still come into being on the first start.
		await mkdir(path, { recursive: true });
	} catch (error) {
		if (await exists(path).catch(() => false)) return;
		throw error;
	}
}

/** Makes sure of the application configuration and data directories, both at once. */
export async function ensureAppDirs(): Promise<void> {
	const configDir = await resolveDirectory(BaseDirectory.AppConfig);
	const dataDir = await resolveDirectory(BaseDirectory.AppData);
	await Promise.all([ensureDir(configDir), ensureDir(dataDir)]);
}

function isMap(value: unknown): value is Record<string, unknown> {
	return Object.prototype.toString.call(value) === '[object Object]';
}

/**
 * The map a settings file holds. Syntax errors, and a text with more than one document, reject
 * with the YAML reader's error; an empty text or one that holds no map reads as an empty map.
 */
export function parseSettings(text: string): Record<string, unknown> {
	const doc = YAML.parseDocument(text);
	for (const warning of doc.warnings) console.warn(warning);
	if (doc.errors.length > 0) throw doc.errors[0];
	const value: unknown = doc.toJS();
	return isMap(value) ? value : {};
}

/** The YAML text a settings map is written as: the writer's defaults, block style. */
export function settingsText(map: Record<string, unknown>): string {
	return YAML.stringify(map);
}

async function writeSettings(file: string, map: Record<string, unknown>): Promise<void> {
	await writeTextFile(file, settingsText(map), IN_CONFIG_DIR);
}

async function readSettings(file: string, writeDefault: () => Promise<void>) {
	if (!(await exists(file, IN_CONFIG_DIR))) await writeDefault();
	return parseSettings(await readTextFile(file, IN_CONFIG_DIR));
}

/** Writes `config.yaml` with its default content, an empty map. */
export async function writeDefaultConfig(): Promise<void> {
	await writeSettings(CONFIG_FILE, {});
}

/** Writes `.auth.yaml` with its default content, an empty `token`. */
export async function writeDefaultAuth(): Promise<void> {
	await writeSettings(AUTH_FILE, { token: '' });
}

/** Reads `config.yaml`, creating it with its default first when it is missing. */
export async function loadConfig(): Promise<ConfigSettings> {
	return await readSettings(CONFIG_FILE, writeDefaultConfig);
}

/**
 * Reads `.auth.yaml` (created when missing). A key still found in the file is moved into the
 * credential store first, and the file's `token` emptied; the result carries the stored key.
 */
export async function loadAuth(): Promise<AuthSettings> {
	const map = await readSettings(AUTH_FILE, writeDefaultAuth);
	if (typeof map.token === 'string' && map.token !== '') {
		// Stored before the file is emptied, so that a failure never loses the key.
		await setSecret(API_KEY_ENTRY, map.token);
		map.token = '';
		await writeSettings(AUTH_FILE, map);
	}
	const stored = await getSecret(API_KEY_ENTRY);
	return { ...map, token: stored ?? '' };
}

/**
 * Stores the settings' key in the credential store, or removes the stored key when `token` is
 * empty, then writes the map to `.auth.yaml` with `token` "" and its other keys unchanged.
 */
export async function saveAuth(settings: AuthSettings): Promise<void> {
	const token: unknown = settings.token;
	if (typeof token === 'string' && token !== '') await setSecret(API_KEY_ENTRY, token);
	else await deleteSecret(API_KEY_ENTRY);
	await writeSettings(AUTH_FILE, { ...settings, token: '' });
}

/** The store's operations under one name. */
export const SettingsStore = {
	ensureAppDirs,
	ensureDir,
	loadConfig,
	loadAuth,
	saveAuth,
	writeDefaultConfig,
	writeDefaultAuth
} as const;
