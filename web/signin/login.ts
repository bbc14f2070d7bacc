// Signing in and out, without markup: the login page's steps work on its state record, and
// the logout load empties the stored key. The content server, settings store and router come
// in as parameters, so that the steps can be driven by a test as well as by the pages.
import type { CurrentUser } from '#content/records.ts';
import { createRestClient, type RestClient } from '#content/rest.ts';
import { loadAuth, saveAuth, type AuthSettings } from './settings.ts';

export type LoginView = 'enteringKey' | 'loading' | 'confirming';

export interface LoginState {
	view: LoginView;
	/** The key as typed; it lives only here until the editor confirms. */
	key: string;
	user: CurrentUser | undefined;
	error: string | undefined;
	/**
	 * How many refusals the typed keys met so far: it grows with each one, also when the same
	 * refusal comes again, so that the page can tell every refusal apart from the one before.
	 */
	refusals: number;
}

export interface LoginDeps {
	createRestClient(key: string): Pick<RestClient, 'get'>;
	loadAuth(): Promise<AuthSettings>;
	saveAuth(settings: AuthSettings): Promise<void>;
	navigate(path: string): unknown;
}

export const EMPTY_KEY_ERROR = 'Bitte gib einen API-Key ein';
export const INVALID_KEY_ERROR = 'Ungültiger API-Key';
export const CURRENT_USER_QUERY = { fields: ['first_name', 'avatar', 'role', 'role.*'] };

export function initialLoginState(): LoginState {
	return { view: 'enteringKey', key: '', user: undefined, error: undefined, refusals: 0 };
}

function refuse(state: LoginState, error: string): void {
	state.error = error;
	state.refusals++;
}

/**
 * Has the content server name the user of the typed key. True when it did (the user is kept);
 * false, with the error set, for an empty key (nothing is sent) or any failure of the request.
 */
export async function checkApiKey(state: LoginState, deps: Pick<LoginDeps, 'createRestClient'>): Promise<boolean> {
	state.error = undefined;
	if (state.key === '') {
		refuse(state, EMPTY_KEY_ERROR);
		return false;
	}
	state.view = 'loading';
	try {
		const answer = await deps.createRestClient(state.key).get<{ data: CurrentUser }>('/users/me', CURRENT_USER_QUERY);
		state.error = undefined;
		state.user = answer.data;
		console.log(answer.data);
		return true;
	} catch (error) {
		// The server's own message is not shown: every failure means the same to the editor.
		console.error('The key check failed:', error);
		state.view = 'enteringKey';
		refuse(state, INVALID_KEY_ERROR);
		return false;
	}
}

/** "Einloggen": the key check, then the question whether this is the right account. */
export async function submitKey(state: LoginState, deps: Pick<LoginDeps, 'createRestClient'>): Promise<void> {
	if (await checkApiKey(state, deps)) state.view = 'confirming';
}

/** "Nein, zurück": back to the key field, which keeps the typed key; nothing is stored. */
export function backToKey(state: LoginState): void {
	state.view = 'enteringKey';
	state.user = undefined;
	state.error = undefined;
}

/**
 * "Ja, einloggen": stores the typed key through the settings store and opens the main area. A
 * failure to store it leaves the page loading and goes to the console only.
 */
export async function confirmLogin(state: LoginState, deps: Omit<LoginDeps, 'createRestClient'>): Promise<void> {
	state.view = 'loading';
	try {
		const auth = await deps.loadAuth();
		await deps.saveAuth({ ...auth, token: state.key });
	} catch (error) {
		console.error('Storing the key failed:', error);
		return;
	}
	await deps.navigate('/');
}

/** The logout load: the stored key removed, `.auth.yaml` left with `token` "". */
export async function signOut(deps: Pick<LoginDeps, 'loadAuth' | 'saveAuth'> = { loadAuth, saveAuth }): Promise<void> {
	const auth = await deps.loadAuth();
	await deps.saveAuth({ ...auth, token: '' });
}

/** The steps' parameters as the program runs them, with the router's navigation. */
export function loginDeps(navigate: (path: string) => unknown): LoginDeps {
	return { createRestClient, loadAuth, saveAuth, navigate };
}
