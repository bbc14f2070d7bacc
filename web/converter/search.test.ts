import { describe, expect, it, vi } from 'vitest';
import type Database from '#host-api/sql.ts';
import type { PersonSearchRow } from '#people/lookup.ts';
import { PersonSearch } from './search.svelte.ts';

const db = { path: 'sqlite:/data/kelvaro.db' } as unknown as Database;
const row = (id: number, primaryName: string): PersonSearchRow => ({ id, primaryName, names: primaryName });
const settle = () => new Promise((r) => setTimeout(r, 0));

// Searches whose answers the test hands out in any order.
function steps(openFails = false) {
	const asked: { text: string; resolve: (rows: PersonSearchRow[]) => void; reject: (e: unknown) => void }[] = [];
	return {
		asked,
		open: vi.fn(async () => (openFails ? Promise.reject('unable to open database file') : db)),
		search: vi.fn(
			(text: string) =>
				new Promise<PersonSearchRow[]>((resolve, reject) => asked.push({ text, resolve, reject }))
		),
		closeAll: vi.fn(async () => true)
	};
}

describe('PersonSearch', () => {
	it('searches for the starting text once the database is open, and closes all databases on close', async () => {
		const s = steps();
		const search = new PersonSearch(s);
		await search.open('Lena');
		expect(s.search).toHaveBeenCalledWith('Lena', db);
		s.asked[0].resolve([row(2, 'Lena Schäfer')]);
		await settle();
		expect(search.results).toEqual([row(2, 'Lena Schäfer')]);
		await search.close();
		expect(search.closing).toBe(true);
		expect(s.closeAll).toHaveBeenCalledOnce();
		expect(search.hasDatabase).toBe(false);
	});

	it('without a database searches nothing and closes without ending any database', async () => {
		const s = steps(true);
		const search = new PersonSearch(s);
		await search.open('Lena');
		search.run('Le');
		expect(s.search).not.toHaveBeenCalled();
		expect(search.results).toEqual([]);
		await search.close();
		expect(s.closeAll).not.toHaveBeenCalled();
	});

	it.each([
		['answers in order', [0, 1]],
		['the earlier answer arriving last', [1, 0]]
	])('keeps the results of the latest text: %s', async (_what, order) => {
		const s = steps();
		const search = new PersonSearch(s);
		await search.open('L');
		s.asked[0].resolve([row(1, 'Lars')]);
		await settle();
		search.run('Le');
		search.run('Len');
		const answers = [[row(3, 'Lea')], [row(2, 'Lena Schäfer')]];
		for (const i of order) {
			s.asked[i + 1].resolve(answers[i]);
			await settle();
		}
		expect(s.asked.map((a) => a.text)).toEqual(['L', 'Le', 'Len']);
		expect(search.results).toEqual([row(2, 'Lena Schäfer')]);
	});

	it('a failing statement leaves the results as they were', async () => {
		const s = steps();
		const search = new PersonSearch(s);
		await search.open('Lena');
		s.asked[0].resolve([row(2, 'Lena Schäfer')]);
		await settle();
		search.run('Lenaa');
		s.asked[1].reject('error returned from database: (code: 5) database is locked');
		await settle();
		expect(search.results).toEqual([row(2, 'Lena Schäfer')]);
	});

	it('a failed close still ends the search', async () => {
		const s = steps();
		s.closeAll.mockRejectedValueOnce('attempted to acquire a connection on a closed pool');
		const search = new PersonSearch(s);
		await search.open('');
		await expect(search.close()).resolves.toBeUndefined();
		expect(search.hasDatabase).toBe(false);
	});
});
