// The start gate of the main area, without markup: the version check against the release file
// server, the key check and the rebuild of the person directory, each step one awaited call.
// Everything it touches outside itself comes in as a parameter, so that the steps can be driven
// by a test as well as by the gate component.
import type { AuthSettings } from '#signin/settings.ts';
import type { RefreshProgress, UpdaterStatus } from '#people/updater.ts';

export type GateState = 'checkingUpdates' | 'checkingAuth' | 'updatingDatabase' | 'ready';

/** What the gate shows: its state and the rebuild's percentage (not rounded). */
export interface GateView {
	state: GateState;
	percent: number;
}

/**
 * How a gate run ended: the page it left for, the main area opened, a failed rebuild, or a step
 * that failed outright (the router's error page shows).
 */
export type GateOutcome =
	| '/cant-check-updates'
	| '/update-available'
	| '/login'
	| 'ready'
	| 'failed'
	| 'error'
	| 'cancelled';

/** The part of the person directory's updater that the gate uses. */
export interface RebuildJob {
	start(apiKey: string): Promise<void>;
	getStatus(): UpdaterStatus;
	getProgress(): RefreshProgress;
}

export interface GateDeps {
	/** The announced version text, trimmed; rejects when the release server gives no answer. */
	fetchVersionText(): Promise<string>;
	/** The application's own version. */
	appVersion(): Promise<string>;
	/** Leaves for another page with the router's navigation. */
	navigate(path: string): unknown;
	createUpdater(): RebuildJob;
	/** The page's alert (a native message box in the host). */
	alert(text: string): void;
	/** Puts the router's error page in place of the main area, as a failing layout load does. */
	fail(error: unknown): unknown;
}

export interface GateRun {
	/** Settles when the gate has nothing more to do. */
	done: Promise<GateOutcome>;
	/** Stops the run: no further step, no navigation, no timer. */
	cancel(): void;
}

export const POLL_INTERVAL_MS = 100;
export const CHECKING_AUTH_TEXT = 'Prüfe Account Status...';
export const REBUILD_FAILED_TEXT =
	'Ein Fehler ist aufgetreten. Bitte schließe die Anwendung, starte sie erneut und probiere es erneut.';

export function createGateView(): GateView {
	return { state: 'checkingUpdates', percent: 0 };
}

/** Whether the address asks to skip the version check: a non-empty `skipUpdateCheck`. */
export function skipsUpdateCheck(url: URL): boolean {
	const value = url.searchParams.get('skipUpdateCheck');
	return value !== null && value !== '';
}

/** The modal of a state (its text and `loading`), or none: nothing or the page is shown. */
export function gateModal(view: GateView): { text: string; loading: true | number } | undefined {
	if (view.state === 'checkingAuth') return { text: CHECKING_AUTH_TEXT, loading: true };
	if (view.state === 'updatingDatabase') {
		// Math.round takes halves upward; the bar gets the unrounded figure.
		return {
			text: `Aktualisiere Datenbank... (${Math.round(view.percent)}%)`,
			loading: view.percent > 0 ? view.percent : true
		};
	}
	return undefined;
}

/** How far the news of the rebuild's progress steps: a screen reader hears every tenth percent. */
export const NEWS_STEP_PERCENT = 10;

/**
 * What a screen reader is told of a state: the modal's text, with the rebuild's percentage taken
 * down to its last step of ten, so that the news changes at coarse steps and not at every poll;
 * nothing while no modal shows.
 */
export function gateNews(view: GateView): string {
	if (view.state === 'checkingAuth') return CHECKING_AUTH_TEXT;
	if (view.state === 'updatingDatabase') {
		const step = Math.floor(view.percent / NEWS_STEP_PERCENT) * NEWS_STEP_PERCENT;
		return `Aktualisiere Datenbank... (${step}%)`;
	}
	return '';
}

/** Runs the gate once for one entry into the main area. */
export function startGate(view: GateView, auth: AuthSettings, url: URL, deps: GateDeps): GateRun {
	let cancelled = false;
	let stopPolling: (() => void) | undefined;
	let resolveCancel: (outcome: GateOutcome) => void = () => {};
	const cancelledOutcome = new Promise<GateOutcome>((resolve) => (resolveCancel = resolve));

	const leave = (path: '/cant-check-updates' | '/update-available' | '/login'): GateOutcome => {
		if (cancelled) return 'cancelled';
		deps.navigate(path);
		return path;
	};

	async function versionMatches(): Promise<'/cant-check-updates' | '/update-available' | undefined> {
		view.state = 'checkingUpdates';
		let announced: string;
		try {
			announced = await deps.fetchVersionText();
		} catch (error) {
			console.error('The release server gave no version:', error);
			return '/cant-check-updates';
		}
		if (announced === '') return '/cant-check-updates';
		return announced === (await deps.appVersion()) ? undefined : '/update-available';
	}

	async function run(): Promise<GateOutcome> {
		if (!skipsUpdateCheck(url)) {
			const away = await versionMatches();
			if (cancelled) return 'cancelled';
			if (away) return leave(away);
		}
		view.state = 'checkingAuth';
		const key = auth.token;
		if (typeof key !== 'string' || key === '') return leave('/login');
		const rebuild = refreshPeopleDatabase(view, key, deps);
		stopPolling = rebuild.stop;
		return rebuild.done;
	}

	// A step that fails outright (the application version cannot be read, say) would otherwise
	// leave the editor before an empty area for good.
	const failed = (error: unknown): GateOutcome => {
		if (cancelled) return 'cancelled';
		deps.fail(error);
		return 'error';
	};
	const done = Promise.race([run().catch(failed), cancelledOutcome]);
	return {
		done,
		cancel() {
			cancelled = true;
			stopPolling?.();
			resolveCancel('cancelled');
		}
	};
}

/**
 * The gate's last step: starts a rebuild with the key, without waiting for it, and reads its
 * status every 100 ms, moving the percentage while it runs. A failure shows the alert and keeps
 * the state "updatingDatabase" for good.
 */
export function refreshPeopleDatabase(
	view: GateView,
	apiKey: string,
	deps: Pick<GateDeps, 'createUpdater' | 'alert'>
): { done: Promise<'ready' | 'failed' | 'cancelled'>; stop(): void } {
	view.state = 'updatingDatabase';
	const updater = deps.createUpdater();
	let timer: ReturnType<typeof setInterval> | undefined;
	let settle: (outcome: 'ready' | 'failed' | 'cancelled') => void = () => {};
	const done = new Promise<'ready' | 'failed' | 'cancelled'>((resolve) => (settle = resolve));
	const finish = (outcome: 'ready' | 'failed' | 'cancelled') => {
		clearInterval(timer);
		settle(outcome);
	};

	// The updater keeps its outcome in its status; a rejection would only be a fault of its own.
	updater.start(apiKey).catch((error) => console.error('The rebuild stopped:', error));
	timer = setInterval(() => {
		switch (updater.getStatus()) {
			case 'in-progress': {
				const { progress, goal } = updater.getProgress();
				if (goal > 0) view.percent = (progress / goal) * 100;
				break;
			}
			case 'completed':
				finish('ready');
				view.state = 'ready';
				break;
			case 'failed':
				finish('failed');
				deps.alert(REBUILD_FAILED_TEXT);
				break;
		}
	}, POLL_INTERVAL_MS);
	return { done, stop: () => finish('cancelled') };
}
