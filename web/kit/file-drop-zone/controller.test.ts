import { describe, expect, it, vi } from 'vitest';
import { DropZoneController, rejectionOf, type DropZoneOptions } from './controller';
import { FakeDragSource, fakeBasename, settle } from './testing';

function zone(extension: string, overrides: Partial<DropZoneOptions> = {}) {
	const source = new FakeDragSource();
	const onreject = vi.fn();
	const onfile = vi.fn(async () => {});
	const controller = new DropZoneController({
		extension,
		onreject,
		onfile,
		subscribe: source.subscribe,
		basename: fakeBasename,
		...overrides
	});
	return { source, onreject, onfile, controller };
}

describe('rejectionOf', () => {
	it.each([
		['no path list', undefined, '.tsv', 'Keine Datei erkannt.'],
		['a path list that is not a list', '/a/b.tsv', '.tsv', 'Keine Datei erkannt.'],
		['an empty list', [], '.tsv', 'Bitte nur eine Datei gleichzeitig hochladen.'],
		['two files', ['/a/x.tsv', '/a/y.tsv'], '.tsv', 'Bitte nur eine Datei gleichzeitig hochladen.'],
		['a .csv file', ['/home/e/liste.csv'], '.tsv', 'Nur .tsv Dateien sind erlaubt.'],
		['an upper-case extension', ['/home/e/LISTE.TSV'], '.tsv', 'Nur .tsv Dateien sind erlaubt.'],
		['a .tsv on the importer', ['/home/e/liste.tsv'], '.kzv', 'Nur .kzv Dateien sind erlaubt.'],
		['an extension without its dot', ['/home/e/listetsv'], '.tsv', 'Nur .tsv Dateien sind erlaubt.'],
		['a good file', ['/home/e/liste.tsv'], '.tsv', undefined],
		['a folder whose name ends in the extension', ['/home/e/ordner.kzv'], '.kzv', undefined]
	])('%s', (_name, paths, extension, message) => {
		expect(rejectionOf(paths, extension)).toBe(message);
	});
});

describe('DropZoneController', () => {
	it('tints while a drag is over the window and not after it left', async () => {
		const { source, controller, onreject, onfile } = zone('.tsv');
		await controller.start();
		const tints: boolean[] = [];
		for (const type of ['enter', 'over', 'over', 'leave']) {
			source.emit({ type, paths: type === 'enter' ? ['/a.tsv'] : undefined });
			tints.push(controller.tinted);
		}
		expect(tints).toEqual([false, true, true, false]);
		expect(onreject).not.toHaveBeenCalled();
		expect(onfile).not.toHaveBeenCalled();
		expect(controller.waiting).toBe(true);
	});

	it('a rejected drop untints, reports and keeps listening; a good one after it is taken', async () => {
		const { source, controller, onreject, onfile } = zone('.tsv');
		await controller.start();
		source.emit({ type: 'over' });
		source.drop(['/a/x.tsv', '/a/y.tsv']);
		await settle();
		expect(controller.tinted).toBe(false);
		expect(onreject).toHaveBeenCalledWith('Bitte nur eine Datei gleichzeitig hochladen.');
		expect(controller.waiting).toBe(true);
		expect(controller.listening).toBe(true);

		source.drop(['/home/e/Besetzung.Staffel1.tsv']);
		await settle();
		expect(onfile).toHaveBeenCalledWith('/home/e/Besetzung.Staffel1.tsv', 'Besetzung.Staffel1');
		expect(controller.waiting).toBe(false);
	});

	it('ends its subscription once the intake has finished and takes no further drop', async () => {
		let finish!: () => void;
		const onfile = vi.fn(() => new Promise<void>((r) => (finish = r)));
		const { source, controller, onreject } = zone('.kzv', { onfile });
		await controller.start();
		source.drop(['/d/a.kzv']);
		await settle();
		expect(controller.waiting).toBe(false);
		expect(source.live).toBe(1); // still listening while the intake runs
		finish();
		await settle();
		expect(source.unsubscribed).toBe(1);
		expect(source.live).toBe(0);
		await controller.handle({ type: 'drop', paths: ['/d/b.kzv'] });
		await controller.handle({ type: 'drop', paths: ['/d/b.tsv'] });
		expect(onfile).toHaveBeenCalledTimes(1);
		expect(onreject).not.toHaveBeenCalled();
	});

	it('hands a second good drop on while the first intake still runs', async () => {
		const finishers: (() => void)[] = [];
		const onfile = vi.fn(() => new Promise<void>((r) => finishers.push(r)));
		const { source, controller } = zone('.tsv', { onfile });
		await controller.start();
		source.drop(['/a/eins.tsv']);
		await settle();
		source.drop(['/a/zwei.tsv']);
		await settle();
		expect(onfile.mock.calls).toEqual([
			['/a/eins.tsv', 'eins'],
			['/a/zwei.tsv', 'zwei']
		]);
		finishers[0]();
		await settle();
		expect(source.live).toBe(0);
	});

	it('after a failed intake keeps listening and hands the next good drop on again', async () => {
		const onfile = vi.fn().mockRejectedValueOnce(new Error('read failed')).mockResolvedValue(undefined);
		const { source, controller } = zone('.tsv', { onfile });
		await controller.start();
		source.drop(['/a/kaputt.tsv']);
		await settle();
		expect(controller.waiting).toBe(false);
		expect(controller.listening).toBe(true);
		source.drop(['/a/gut.tsv']);
		await settle();
		expect(onfile).toHaveBeenCalledTimes(2);
		expect(controller.listening).toBe(false);
	});

	it('ignores a path without a base name: nothing handed on, still waiting and listening', async () => {
		const basename = vi.fn(async () => {
			throw 'path does not have a basename';
		});
		const { source, controller, onfile, onreject } = zone('.tsv', { basename });
		await controller.start();
		source.drop(['/x/.tsv']);
		await settle();
		expect(basename).toHaveBeenCalledWith('/x/.tsv');
		expect(onfile).not.toHaveBeenCalled();
		expect(onreject).not.toHaveBeenCalled();
		expect(controller.waiting).toBe(true);
		expect(controller.listening).toBe(true);
	});

	it('a zone whose page was left reacts to no later drop', async () => {
		const { source, controller, onfile, onreject } = zone('.tsv');
		await controller.start();
		await controller.stop();
		expect(source.unsubscribed).toBe(1);
		await controller.handle({ type: 'drop', paths: ['/a/x.tsv'] });
		await controller.handle({ type: 'over' });
		expect(onfile).not.toHaveBeenCalled();
		expect(onreject).not.toHaveBeenCalled();
		expect(controller.tinted).toBe(false);
	});

	it('a page left before the subscription was made ends it as soon as it is made', async () => {
		const { source, controller } = zone('.tsv');
		const release = source.holdSubscription();
		const started = controller.start();
		await controller.stop();
		release();
		await started;
		expect(source.subscribed).toBe(1);
		expect(source.unsubscribed).toBe(1);
		expect(source.live).toBe(0);
	});

	it('a page left while the base name is asked hands nothing on', async () => {
		let answer!: (name: string) => void;
		const basename = () => new Promise<string>((r) => (answer = r));
		const { source, controller, onfile } = zone('.tsv', { basename });
		await controller.start();
		source.drop(['/a/x.tsv']);
		await settle();
		await controller.stop();
		answer('x.tsv');
		await settle();
		expect(onfile).not.toHaveBeenCalled();
	});
});
