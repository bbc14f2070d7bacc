import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpdaterStatus } from '#people/updater.ts';
import {
	REBUILD_FAILED_TEXT,
	createGateView,
	gateModal,
	gateNews,
	startGate,
	type GateDeps,
	type GateView,
	type RebuildJob
} from './gate.ts';
import { FakeRebuildJob } from './testing.ts';

interface Setup {
	version?: string | Error | Promise<string>;
	appVersion?: string | Error;
	token?: string;
	href?: string;
	/** What the updater says once it has started. */
	rebuild?: UpdaterStatus;
}

function gate({ version = '1.0.0', appVersion = '1.0.0', token = 'geheim', href = 'http://app/', rebuild = 'completed' }: Setup) {
	const updater = new FakeRebuildJob();
	const states: string[] = [];
	const view = createGateView();
	// Every state the gate takes, in order, as the component would see it.
	const watched: GateView = {
		get state() {
			return view.state;
		},
		set state(s) {
			states.push(s);
			view.state = s;
		},
		get percent() {
			return view.percent;
		},
		set percent(p) {
			view.percent = p;
		}
	};
	const deps = {
		fetchVersionText: vi.fn(async () => {
			if (version instanceof Error) throw version;
			return version;
		}),
		appVersion: vi.fn(async () => {
			if (appVersion instanceof Error) throw appVersion;
			return appVersion;
		}),
		navigate: vi.fn(),
		createUpdater: vi.fn(() => {
			const start = updater.start.bind(updater);
			updater.start = async (key) => {
				await start(key);
				updater.status = rebuild === 'in-progress' ? 'in-progress' : rebuild;
			};
			return updater;
		}),
		alert: vi.fn(),
		fail: vi.fn()
	} satisfies GateDeps;
	const run = startGate(watched, { token }, new URL(href), deps);
	return { run, view, states, deps, updater };
}

beforeEach(() => {
	vi.useFakeTimers();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

async function settle<T>(promise: Promise<T>): Promise<T> {
	await vi.advanceTimersByTimeAsync(100);
	return promise;
}

describe('start gate: version check and key check', () => {
	it.each([
		['matching version, signed in', {}, 'ready', ['checkingUpdates', 'checkingAuth', 'updatingDatabase', 'ready'], true],
		['skipUpdateCheck "1" asks nothing', { href: 'http://app/?skipUpdateCheck=1', version: '9.9.9' }, 'ready', ['checkingAuth', 'updatingDatabase', 'ready'], false],
		['skipUpdateCheck "" still checks', { href: 'http://app/?skipUpdateCheck=', version: '9.9.9' }, '/update-available', ['checkingUpdates'], true],
		['a newer version', { version: '1.1.0' }, '/update-available', ['checkingUpdates'], true],
		['an older version', { version: '0.9.0' }, '/update-available', ['checkingUpdates'], true],
		['a differing version beats a missing key', { version: '1.1.0', token: '' }, '/update-available', ['checkingUpdates'], true],
		['no answer from the release server', { version: new TypeError('Failed to fetch') }, '/cant-check-updates', ['checkingUpdates'], true],
		['an empty version text', { version: '' }, '/cant-check-updates', ['checkingUpdates'], true],
		['no key', { token: '' }, '/login', ['checkingUpdates', 'checkingAuth'], true],
		['no key, check skipped', { token: '', href: 'http://app/?skipUpdateCheck=1' }, '/login', ['checkingAuth'], false]
	] as const)('%s', async (_name, setup, outcome, states, fetched) => {
		const g = gate(setup);
		expect(await settle(g.run.done)).toBe(outcome);
		expect(g.states).toEqual(states);
		expect(g.deps.fetchVersionText).toHaveBeenCalledTimes(fetched ? 1 : 0);
		if (outcome === 'ready') {
			expect(g.deps.navigate).not.toHaveBeenCalled();
			expect(g.updater.keys).toEqual([setup.token ?? 'geheim']);
		} else {
			expect(g.deps.navigate.mock.calls).toEqual([[outcome]]);
			expect(g.deps.createUpdater).not.toHaveBeenCalled();
		}
	});

	it('an application version that cannot be read puts the error page in place of the gate', async () => {
		const failure = 'Command plugin:app|version not found';
		const g = gate({ appVersion: new Error(failure) });
		expect(await settle(g.run.done)).toBe('error');
		expect(g.deps.fail.mock.calls).toEqual([[new Error(failure)]]);
		expect(g.states).toEqual(['checkingUpdates']);
		expect(g.deps.navigate).not.toHaveBeenCalled();
		expect(g.deps.createUpdater).not.toHaveBeenCalled();
	});

	it('a gate left before its failing step ends reports nothing', async () => {
		let refuse: (error: Error) => void = () => {};
		const g = gate({});
		g.deps.appVersion.mockImplementationOnce(() => new Promise<string>((_, reject) => (refuse = reject)));
		await vi.advanceTimersByTimeAsync(0);
		g.run.cancel();
		refuse(new Error('gone'));
		expect(await g.run.done).toBe('cancelled');
		await vi.advanceTimersByTimeAsync(100);
		expect(g.deps.fail).not.toHaveBeenCalled();
	});

	it('a gate left while the version is fetched goes nowhere', async () => {
		let answer: (text: string) => void = () => {};
		const g = gate({ version: new Promise<string>((resolve) => (answer = resolve)) });
		g.run.cancel();
		answer('1.1.0');
		expect(await g.run.done).toBe('cancelled');
		await vi.advanceTimersByTimeAsync(500);
		expect(g.deps.navigate).not.toHaveBeenCalled();
	});
});

describe('start gate: the rebuild', () => {
	it.each([
		['123 of 500', { progress: 123, goal: 500 }, 24.6, 'Aktualisiere Datenbank... (25%)', 24.6],
		['before the total is known', { progress: 0, goal: 0 }, 0, 'Aktualisiere Datenbank... (0%)', true],
		['half a percent rounds up', { progress: 1, goal: 200 }, 0.5, 'Aktualisiere Datenbank... (1%)', 0.5],
		['more persons than counted', { progress: 600, goal: 500 }, 120, 'Aktualisiere Datenbank... (120%)', 120]
	] as const)('%s', async (_name, progress, percent, text, loading) => {
		const g = gate({ rebuild: 'in-progress' });
		await vi.advanceTimersByTimeAsync(0);
		g.updater.progress = progress;
		await vi.advanceTimersByTimeAsync(100);
		expect(g.view.state).toBe('updatingDatabase');
		expect(g.view.percent).toBeCloseTo(percent, 10);
		expect(gateModal(g.view)).toEqual({ text, loading });
	});

	it('keeps the percentage while the total is 0 and opens with 0 when no person exists', async () => {
		const g = gate({ rebuild: 'in-progress' });
		await vi.advanceTimersByTimeAsync(300);
		expect(g.view.percent).toBe(0);
		g.updater.status = 'completed';
		expect(await settle(g.run.done)).toBe('ready');
		expect(g.view).toEqual({ state: 'ready', percent: 0 });
		expect(gateModal(g.view)).toBeUndefined();
	});

	it('a failed rebuild alerts once and keeps the modal for good', async () => {
		const g = gate({ rebuild: 'in-progress' });
		await vi.advanceTimersByTimeAsync(0);
		g.updater.progress = { progress: 250, goal: 1000 };
		await vi.advanceTimersByTimeAsync(100);
		g.updater.status = 'failed';
		expect(await settle(g.run.done)).toBe('failed');
		await vi.advanceTimersByTimeAsync(1000);
		expect(g.deps.alert.mock.calls).toEqual([[REBUILD_FAILED_TEXT]]);
		expect(g.view).toEqual({ state: 'updatingDatabase', percent: 25 });
		expect(gateModal(g.view)?.text).toBe('Aktualisiere Datenbank... (25%)');
		expect(vi.getTimerCount()).toBe(0);
	});

	it('a gate left during the rebuild stops polling', async () => {
		const g = gate({ rebuild: 'in-progress' });
		await vi.advanceTimersByTimeAsync(100);
		g.run.cancel();
		expect(await g.run.done).toBe('cancelled');
		expect(vi.getTimerCount()).toBe(0);
	});
});

describe('what the gate shows', () => {
	it.each([
		['checkingUpdates', 0, undefined],
		['checkingAuth', 0, { text: 'Prüfe Account Status...', loading: true }],
		['ready', 42, undefined]
	] as const)('%s', (state, percent, modal) => {
		expect(gateModal({ state, percent })).toEqual(modal);
	});
});

describe('start gate: the news a screen reader is told', () => {
	it.each([
		['checkingUpdates', 0, ''],
		['checkingAuth', 0, 'Prüfe Account Status...'],
		['updatingDatabase', 0, 'Aktualisiere Datenbank... (0%)'],
		['updatingDatabase', 9.99, 'Aktualisiere Datenbank... (0%)'],
		['updatingDatabase', 10, 'Aktualisiere Datenbank... (10%)'],
		['updatingDatabase', 24.6, 'Aktualisiere Datenbank... (20%)'],
		['updatingDatabase', 99.5, 'Aktualisiere Datenbank... (90%)'],
		['updatingDatabase', 100, 'Aktualisiere Datenbank... (100%)'],
		['updatingDatabase', 120, 'Aktualisiere Datenbank... (120%)'],
		['ready', 100, '']
	] as const)('%s at %s %% tells %j', (state, percent, news) => {
		expect(gateNews({ state, percent })).toBe(news);
	});
});
