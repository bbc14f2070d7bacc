import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { REBUILD_FAILED_TEXT, createGateView, refreshPeopleDatabase, type RebuildJob } from './gate.ts';
import { lazyRebuildJob } from './lazy-job.ts';
import { FakeRebuildJob } from './testing.ts';

// A module load that the test lets finish (or fail) when it wants.
function deferredLoad(job: FakeRebuildJob) {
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
		const job = new FakeRebuildJob();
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
			const job = new FakeRebuildJob();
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
