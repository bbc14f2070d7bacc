import { beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { FakeDragSource, fakeBasename, settle } from './testing';

// The zone reaches the host through the page API; here a stand-in delivers the drag reports.
const source = new FakeDragSource();
vi.mock('#host-api/event.ts', () => ({
	onDragDropEvent: (handler: (event: { event: string; id: number; payload: unknown }) => void) =>
		source.subscribe((payload) => handler({ event: 'drag', id: 1, payload }))
}));
vi.mock('#host-api/path.ts', () => ({ basename: (path: string) => fakeBasename(path) }));

const { default: FileDropZone } = await import('./FileDropZone.svelte');

function area() {
	return document.querySelector<HTMLElement>('[data-zeq-drop-zone]');
}

async function deliver(payload: Parameters<FakeDragSource['emit']>[0]) {
	source.emit(payload);
	await settle();
	flushSync();
}

describe('FileDropZone', () => {
	beforeEach(() => {
		source.handlers.clear();
		source.subscribed = source.unsubscribed = 0;
	});

	async function mountZone(extension = '.tsv', onfile = vi.fn(async () => {})) {
		const onreject = vi.fn();
		const view = render(FileDropZone, {
			extension,
			prompt: 'Ziehe eine TSV-Datei hierher',
			onreject,
			onfile
		});
		await settle();
		return { ...view, onreject, onfile };
	}

	it('shows its prompt in an untinted area and subscribes once', async () => {
		await mountZone();
		expect(screen.getByText('Ziehe eine TSV-Datei hierher').tagName).toBe('P');
		expect(area()!.dataset.tinted).toBe('false');
		expect(source.subscribed).toBe(1);
		expect(source.live).toBe(1);
	});

	it('tints during a drag over the window and untints when it leaves', async () => {
		await mountZone();
		await deliver({ type: 'enter', paths: ['/a.tsv'], position: { x: 1, y: 1 } });
		expect(area()!.dataset.tinted).toBe('false');
		await deliver({ type: 'over', position: { x: 5, y: 5 } });
		expect(area()!.dataset.tinted).toBe('true');
		expect(area()!.className).toContain('bg-primary/10');
		await deliver({ type: 'leave' });
		expect(area()!.dataset.tinted).toBe('false');
		expect(area()!.className).not.toContain('bg-primary/10');
	});

	it('reports a rejected drop and stays as it was', async () => {
		const { onreject, onfile } = await mountZone();
		await deliver({ type: 'over' });
		await deliver({ type: 'drop', paths: ['/home/e/liste.csv'], position: { x: 0, y: 0 } });
		expect(onreject).toHaveBeenCalledWith('Nur .tsv Dateien sind erlaubt.');
		expect(onfile).not.toHaveBeenCalled();
		expect(area()).not.toBeNull();
		expect(area()!.dataset.tinted).toBe('false');
		expect(source.live).toBe(1);
	});

	it('hides its area on a good drop and ends listening after the intake', async () => {
		let finish!: () => void;
		const onfile = vi.fn(() => new Promise<void>((r) => (finish = r)));
		await mountZone('.tsv', onfile);
		await deliver({ type: 'drop', paths: ['/home/e/Besetzung.Staffel1.tsv'] });
		expect(onfile).toHaveBeenCalledWith('/home/e/Besetzung.Staffel1.tsv', 'Besetzung.Staffel1');
		expect(area()).toBeNull();
		expect(source.live).toBe(1);
		finish();
		await settle();
		expect(source.live).toBe(0);
	});

	it('a zone whose page is left ends its subscription', async () => {
		const { unmount, onfile, onreject } = await mountZone();
		unmount();
		await settle();
		expect(source.unsubscribed).toBe(1);
		source.drop(['/a/b.tsv']);
		await settle();
		expect(onfile).not.toHaveBeenCalled();
		expect(onreject).not.toHaveBeenCalled();
	});
});
