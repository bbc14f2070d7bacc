import { describe, expect, it } from 'vitest';
import { emptyKzvDocument, type KzvDocument } from '#kzv/types.ts';
import { ConverterIntake } from './intake.svelte.ts';

// A load per path that finishes when the test says so.
function loads() {
	const pending = new Map<string, { resolve: (doc: KzvDocument) => void; reject: (e: unknown) => void }>();
	const load = (path: string) =>
		new Promise<KzvDocument>((resolve, reject) => pending.set(path, { resolve, reject }));
	return { load, pending };
}

const docFor = (mediaId: number): KzvDocument => ({ ...emptyKzvDocument(), mediaId });

describe('ConverterIntake', () => {
	it('moves from file-select through fetching-data to configuration with the loaded document', async () => {
		const { load, pending } = loads();
		const intake = new ConverterIntake(load);
		expect([intake.state, intake.document, intake.fileName, intake.error]).toEqual(['file-select', null, '', null]);
		intake.reject('Nur .tsv Dateien sind erlaubt.');
		expect([intake.state, intake.error]).toEqual(['file-select', 'Nur .tsv Dateien sind erlaubt.']);

		const done = intake.file('/home/e/Moby Dick.tsv', 'Moby Dick');
		expect([intake.state, intake.error, intake.fileName]).toEqual(['fetching-data', null, 'Moby Dick']);
		// A rejected drop while loading stays above whatever comes next.
		intake.reject('Bitte nur eine Datei gleichzeitig hochladen.');
		pending.get('/home/e/Moby Dick.tsv')!.resolve(docFor(1));
		await done;
		expect(intake.state).toBe('configuration');
		expect(intake.document).toEqual(docFor(1));
		expect(intake.error).toBe('Bitte nur eine Datei gleichzeitig hochladen.');
	});

	it('a failed load ends in configuration without a document', async () => {
		const intake = new ConverterIntake(async () => Promise.reject('failed to open file at path: /x.tsv'));
		await intake.file('/x.tsv', 'x');
		expect([intake.state, intake.document]).toEqual(['configuration', null]);
	});

	it.each([
		['the first load finishes first', ['/a.tsv', '/b.tsv']],
		['the second load finishes first', ['/b.tsv', '/a.tsv']]
	])('a second drop while loading wins when %s', async (_what, order) => {
		const { load, pending } = loads();
		const intake = new ConverterIntake(load);
		const first = intake.file('/a.tsv', 'a');
		const second = intake.file('/b.tsv', 'b');
		const docs: Record<string, KzvDocument> = { '/a.tsv': docFor(1), '/b.tsv': docFor(2) };
		pending.get(order[0])!.resolve(docs[order[0]]);
		await Promise.resolve();
		await new Promise((r) => setTimeout(r, 0));
		if (order[0] === '/a.tsv') expect(intake.state).toBe('fetching-data');
		pending.get(order[1])!.resolve(docs[order[1]]);
		await Promise.all([first, second]);
		expect([intake.state, intake.fileName, intake.document?.mediaId]).toEqual(['configuration', 'b', 2]);
	});
});
