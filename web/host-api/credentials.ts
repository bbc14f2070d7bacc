// The page API of the host's credentials service: secrets kept in the user's protected
// credential store (the desktop's keyring), never in a file of the program.

import { invoke } from './core.ts';

/** The entry under which the API key is kept. */
export const API_KEY_ENTRY = 'api-key';

/** The secret stored under `name`, or null when there is none. */
export function getSecret(name: string): Promise<string | null> {
	return invoke<string | null>('plugin:credentials|get', { name });
}

/** Stores `secret` under `name`, replacing what was stored there. */
export async function setSecret(name: string, secret: string): Promise<void> {
	await invoke('plugin:credentials|set', { name, secret });
}

/** Removes the secret stored under `name`; a missing entry is no error. */
export async function deleteSecret(name: string): Promise<void> {
	await invoke('plugin:credentials|delete', { name });
}
