import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RefreshProgress, UpdaterStatus } from '#people/updater.ts';
import { REBUILD_FAILED_TEXT, createGateView, refreshPeopleDatabase, type RebuildJob } from './gate.ts';
import { lazyRebuildJob } from './lazy-job.ts';

// A job that has started once `start` ran and then reports what the test sets.
class Job implements RebuildJob {
	status: UpdaterStatus = 'idle';
	progress: RefreshProgress = { progress: 0, goal: 0 };
	keys: string[] = [];
	async start(key: string) {
		this.keys.push(key);
		this.status = 'in-progress';
	}
	getStatus() {
		return this.status;
	}
	getProgress() {
		return this.progress;
	}
}

// A module load that the test lets finish (or fail) when it wants.
function deferredLoad(job: Job) {
	let finish: (ok: boolean) => void = () => {};
	const load = vi.fn(
		() => new Promise<RebuildJob>((resolve, reject) => (finish = (ok) => (ok ? resolve(job) : reject(new Error('no chunk')))))
	);
	return { load, finish: (ok: boolean) => finish(ok) };
}

beforeEach(() => {
	vi.useFakeTimers();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('a rebuild job loaded when it starts', () => {
	it('is idle until its code is there, then is the loaded job with the key', async () => {
		const job = new Job();
		const { load, finish } = deferredLoad(job);
		const lazy = lazyRebuildJob(load);
		expect(load).not.toHaveBeenCalled();
		const started = lazy.start('geheim');
		expect(lazy.getStatus()).toBe('idle');
		expect(lazy.getProgress()).toEqual({ progress: 0, goal: 0 });
		finish(true);
		await started;
		expect(job.keys).toEqual(['geheim']);
		job.progress = { progress: 123, goal: 500 };
		expect(lazy.getStatus()).toBe('in-progress');
		expect(lazy.getProgress()).toEqual({ progress: 123, goal: 500 });
		expect(load).toHaveBeenCalledTimes(1);
	});

	it('takes the gate to "ready" and, when its code cannot load, to the alert', async () => {
		for (const [loads, outcome] of [[true, 'ready'], [false, 'failed']] as const) {
			const job = new Job();
			const { load, finish } = deferredLoad(job);
			const alert = vi.fn();
			const view = createGateView();
			const run = refreshPeopleDatabase(view, 'geheim', { createUpdater: () => lazyRebuildJob(load), alert });
			await vi.advanceTimersByTimeAsync(250);
			expect(view.state).toBe('updatingDatabase');
			finish(loads);
			await vi.advanceTimersByTimeAsync(0);
			job.status = 'completed';
			await vi.advanceTimersByTimeAsync(100);
			expect(await run.done).toBe(outcome);
			expect(alert.mock.calls).toEqual(loads ? [] : [[REBUILD_FAILED_TEXT]]);
			expect(view.state).toBe(loads ? 'ready' : 'updatingDatabase');
		}
	});
});
