import { beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { FakeDragSource, fakeBasename, settle } from '#kit/file-drop-zone/testing.ts';
import { stubContentServer } from './testdata/content.ts';
import { mobyDick } from '#kzv/testdata/documents.ts';

// The page takes its file through the drop events and the file reader; stand-ins answer here.
const source = new FakeDragSource();
vi.mock('#host-api/event.ts', () => ({
	onDragDropEvent: (handler: (event: { event: string; id: number; payload: unknown }) => void) =>
		source.subscribe((payload) => handler({ event: 'drag', id: 1, payload }))
}));
vi.mock('#host-api/path.ts', () => ({ basename: (path: string) => fakeBasename(path) }));
vi.mock('#kzv/file.ts', () => ({ readKzvFile: async () => structuredClone(mobyDick()) }));

const { default: ImporterPage } = await import('./ImporterPage.svelte');

beforeEach(() => {
	source.handlers.clear();
	stubContentServer({ 4711: { titleDe: 'Moby Dick', titleOriginal: 'Moby-Dick', titleOriginalRomanized: '' } });
});

describe('the flags card', () => {
	it('names each read-only box by the flag of its row', async () => {
		render(ImporterPage, { data: { config: {}, auth: { token: 'kzv-test-key-anna' } } });
		await settle();
		source.drop(['/e/datei.kzv']);
		await settle();
		await settle();
		flushSync();
		const card = screen.getByRole('heading', { name: 'Flags' }).parentElement!.parentElement!;
		const rows = [...card.querySelectorAll<HTMLTableRowElement>('tbody tr')];
		const named = rows.map((row) => {
			const flag = row.cells[0].textContent!.trim();
			// Found by its name as a screen reader gives it.
			const box = within(row).getByRole('checkbox', { name: flag });
			return [flag, box.getAttribute('aria-checked')];
		});
		expect(named).toEqual([
			['Kinofassung', 'true'],
			['Untertitel', 'true']
		]);
	});
});
