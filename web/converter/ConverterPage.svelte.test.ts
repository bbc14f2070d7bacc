import { beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { FakeDragSource, fakeBasename, settle as tick } from '#kit/file-drop-zone/testing.ts';
import { emptyKzvDocument, type KzvDocument } from '#kzv/types.ts';

const source = new FakeDragSource();
const loads = vi.hoisted(() => ({
	pending: new Map<string, { resolve: (doc: KzvDocument) => void; reject: (e: unknown) => void }>()
}));
vi.mock('#host-api/event.ts', () => ({
	onDragDropEvent: (handler: (event: { event: string; id: number; payload: unknown }) => void) =>
		source.subscribe((payload) => handler({ event: 'drag', id: 1, payload }))
}));
vi.mock('#host-api/path.ts', () => ({ basename: (path: string) => fakeBasename(path) }));
vi.mock('#kzv/load.ts', () => ({
	loadTsvFile: (path: string) => new Promise((resolve, reject) => loads.pending.set(path, { resolve, reject }))
}));

const { default: ConverterPage } = await import('./ConverterPage.svelte');

const settle = async () => {
	await tick();
	flushSync();
};

async function drop(paths: unknown) {
	source.drop(paths);
	await settle();
}

const oneRole = (roleName: string): KzvDocument => ({
	...emptyKzvDocument(),
	namedRoles: [{ roleName, germanVoice: null, originalVoice: null, roleType: 'main', sourceQuality: 'confirmed', episodes: null, personLink: null, personLinkName: null }]
});

const errorNotice = () => screen.queryAllByRole('status').find((n) => n.getAttribute('data-variant') === 'error');

beforeEach(() => {
	source.handlers.clear();
	loads.pending.clear();
});

describe('ConverterPage', () => {
	it('takes a dropped .tsv file, waits for its load and shows the configurator', async () => {
		render(ConverterPage);
		await settle();
		expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('TSV zu KZV Konverter');
		expect(screen.getByText('Ziehe eine TSV-Datei hierher')).toBeTruthy();

		await drop(['/home/e/liste.csv']);
		expect(errorNotice()!.textContent).toContain('Nur .tsv Dateien sind erlaubt.');
		expect(errorNotice()!.textContent).toContain('Fehler');

		await drop(['/home/e/Moby Dick.tsv']);
		expect(errorNotice()).toBeUndefined();
		expect(screen.getByText('Daten werden verarbeitet...')).toBeTruthy();
		expect(document.querySelector('[data-zeq-spinner]')).not.toBeNull();
		// A rejected drop meanwhile stays above the configurator.
		await drop(['/a.tsv', '/b.tsv']);
		loads.pending.get('/home/e/Moby Dick.tsv')!.resolve(oneRole('Ahab'));
		await settle();
		expect(screen.queryByText('Daten werden verarbeitet...')).toBeNull();
		expect(document.querySelector('[data-table="namedRoles"] tbody')!.textContent).toContain('Ahab');
		expect(errorNotice()!.textContent).toContain('Bitte nur eine Datei gleichzeitig hochladen.');
		// Once the file is in, further drops do nothing.
		expect(source.live).toBe(0);
	});

	it('shows the loading error modal when the file cannot be loaded', async () => {
		render(ConverterPage);
		await settle();
		await drop(['/home/e/weg.tsv']);
		loads.pending.get('/home/e/weg.tsv')!.reject('failed to open file at path: /home/e/weg.tsv');
		await settle();
		const modal = document.querySelector('[data-zeq-modal]')!;
		expect(modal.textContent!.trim()).toBe('Beim Laden des Konfigurators ist ein Fehler aufgetreten.');
		expect(modal.querySelector('button')).toBeNull();
		expect(modal.querySelector('[data-zeq-spinner]')).toBeNull();
		expect(document.body.textContent).not.toContain('failed to open file');
	});

	it('a second file dropped while the first loads ends with the second one alone, checked once', async () => {
		render(ConverterPage);
		await settle();
		await drop(['/home/e/erste.tsv']);
		await drop(['/home/e/zweite.tsv']);
		loads.pending.get('/home/e/zweite.tsv')!.resolve(oneRole('Zweite (jung)'));
		await settle();
		loads.pending.get('/home/e/erste.tsv')!.resolve(oneRole('Erste (jung)'));
		await settle();
		expect(document.querySelectorAll('[data-configurator]')).toHaveLength(1);
		const body = document.querySelector('[data-table="namedRoles"] tbody')!.textContent!;
		expect(body).toContain('Zweite (jung)');
		expect(body).not.toContain('Erste');
		const errors = [...document.querySelectorAll('[data-messages="errors"] li')].map((li) => li.textContent);
		expect(errors).toEqual([expect.stringContaining('Der Rollenname "Zweite (jung)"')]);
	});

	describe('where the focus is once the dropped list shows', () => {
		// A document like the program's: the title bar, which stays live behind a modal, and the
		// page area.
		let bar: HTMLElement;
		let area: HTMLElement;
		beforeEach(() => {
			bar = document.body.appendChild(document.createElement('header'));
			bar.setAttribute('data-zeq-over-modals', '');
			bar.appendChild(document.createElement('button')).textContent = 'Allgemein';
			area = document.body.appendChild(document.createElement('div'));
			area.setAttribute('data-kzv-page-area', '');
			return () => {
				bar.remove();
				area.remove();
			};
		});
		const described = (el: Element) =>
			(el.getAttribute('aria-describedby') ?? '').split(' ').filter(Boolean).map((id) => document.getElementById(id)!.textContent).join(' ');

		it.each([
			['a list with faults, the focus lost', () => oneRole('Ahab (jung)'), false, 'region', 'Meldungen', 'Keine Warnungen, 1 Fehler'],
			['a list without faults, the focus lost', () => emptyKzvDocument(), false, 'h1', 'TSV zu KZV Konverter', ''],
			['a list with faults, the focus on the title bar', () => oneRole('Ahab (jung)'), true, 'button', 'Allgemein', '']
		])('for %s: the messages described by their counts, else the page, unless a control kept it', async (_, list, onTitleBar, tag, name, counts) => {
			render(ConverterPage, { target: area });
			await settle();
			if (onTitleBar) bar.querySelector('button')!.focus();
			await drop(['/home/e/Moby Dick.tsv']);
			loads.pending.get('/home/e/Moby Dick.tsv')!.resolve(list());
			await settle();
			await settle();
			const focused = document.activeElement!;
			expect([focused.getAttribute('role') ?? focused.tagName.toLowerCase(), focused.getAttribute('aria-label') ?? focused.textContent!.trim()]).toEqual([tag, name]);
			if (tag === 'region') expect([focused.getAttribute('tabindex'), described(focused)]).toEqual(['-1', counts]);
		});
	});
});
