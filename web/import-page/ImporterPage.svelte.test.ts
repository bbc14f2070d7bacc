import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { FakeDragSource, fakeBasename, settle } from '#kit/file-drop-zone/testing.ts';
import type { KzvDocument } from '#kzv/types.ts';
import { route, stubContentServer, type ContentDouble } from './testdata/content.ts';
import { crewEntry, kzvDocument, mobyDick, namedRole } from '#kzv/testdata/documents.ts';

// The page reaches the host through the page API and the file reader; stand-ins answer here.
const source = new FakeDragSource();
vi.mock('#host-api/event.ts', () => ({
	onDragDropEvent: (handler: (event: { event: string; id: number; payload: unknown }) => void) =>
		source.subscribe((payload) => handler({ event: 'drag', id: 1, payload }))
}));
vi.mock('#host-api/path.ts', () => ({ basename: (path: string) => fakeBasename(path) }));

const files = new Map<string, () => Promise<unknown>>();
const reads: string[] = [];
vi.mock('#kzv/file.ts', () => ({
	readKzvFile: (path: string) => {
		reads.push(path);
		const read = files.get(path);
		return read ? read() : Promise.reject(`failed to open file at path: ${path}`);
	}
}));

const { default: ImporterPage } = await import('./ImporterPage.svelte');

const KEY = 'kzv-test-key-anna';
const ONGOING = 'Der Import läuft. Bitte warte, bis alle Schritte abgeschlossen sind. Schließe auf keinen Fall das Fenster.';
let content: ContentDouble;

beforeEach(() => {
	source.handlers.clear();
	files.clear();
	reads.length = 0;
	content = stubContentServer({ 4711: { titleDe: 'Moby Dick', titleOriginal: 'Moby-Dick', titleOriginalRomanized: '' } });
});

afterEach(() => vi.unstubAllGlobals());

async function openPage() {
	const view = render(ImporterPage, { data: { config: {}, auth: { token: KEY } } });
	await settle();
	return view;
}

async function drop(...paths: string[]) {
	source.drop(paths);
	await settle();
	await settle();
	flushSync();
}

const file = (path: string, doc: unknown) => files.set(path, async () => structuredClone(doc));

async function openWith(doc: KzvDocument) {
	const view = await openPage();
	file('/e/datei.kzv', doc);
	await drop('/e/datei.kzv');
	return view;
}

const rowsOf = (table: Element) =>
	[...table.querySelectorAll('tr')].map((tr) => [...tr.cells].map((cell) => cell.textContent!.trim()));

/** The table of the card with this heading. */
function cardTable(heading: string) {
	const card = screen.getByRole('heading', { name: heading }).parentElement!.parentElement!;
	return card.querySelector('table')!;
}

const headings = () => screen.getAllByRole('heading').map((h) => h.textContent!.trim());
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const confirmBox = () => screen.getByRole('checkbox', { name: 'Ich habe die Daten eingepflegt UND den Eintrag gespeichert.' });
const mediaField = () => screen.getByLabelText('Medien-ID') as HTMLInputElement;
// The text that describes an element, from the elements its aria-describedby names.
const description = (el: Element) =>
	(el.getAttribute('aria-describedby') ?? '')
		.split(' ')
		.filter(Boolean)
		.map((id) => document.getElementById(id)!.textContent!.trim())
		.join(' ');
// The page's own live region, apart from the notices (which carry the role "status").
const runRegion = () => {
	const regions = [...document.querySelectorAll<HTMLElement>('[aria-live]')].filter((r) => r.getAttribute('role') !== 'status');
	expect(regions).toHaveLength(1);
	return regions[0];
};

describe('taking the file', () => {
	it('shows refused drops under "Fehler", reads a good one behind a modal, then the preparation', async () => {
		await openPage();
		expect(headings()).toEqual(['Importer']);
		expect(screen.getByText('Ziehe eine KZV-Datei hierher')).toBeTruthy();

		for (const [paths, message] of [
			[['/e/liste.tsv'], 'Nur .kzv Dateien sind erlaubt.'],
			[['/e/a.kzv', '/e/b.kzv'], 'Bitte nur eine Datei gleichzeitig hochladen.'],
			[['/e/GROSS.KZV'], 'Nur .kzv Dateien sind erlaubt.']
		] as const) {
			await drop(...paths);
			const notice = screen.getByRole('status');
			expect(within(notice).getByText('Fehler')).toBeTruthy();
			expect(notice.textContent).toContain(message);
		}
		expect(reads).toEqual([]);

		let finish!: () => void;
		files.set('/e/moby.kzv', () => new Promise((r) => (finish = () => r(mobyDick()))));
		await drop('/e/moby.kzv');
		expect(screen.getByText('Lese KZV-Datei aus...')).toBeTruthy();
		expect(screen.queryByRole('status')).toBeNull();
		expect(screen.queryByText('Ziehe eine KZV-Datei hierher')).toBeNull();
		finish();
		await settle();
		flushSync();
		expect(screen.queryByText('Lese KZV-Datei aus...')).toBeNull();
		expect(mediaField().value).toBe('4711');
		expect(reads).toEqual(['/e/moby.kzv']);

		// Another file dropped now changes nothing.
		file('/e/anders.kzv', kzvDocument({ mediaId: 12 }));
		await drop('/e/anders.kzv');
		expect(reads).toEqual(['/e/moby.kzv']);
		expect(mediaField().value).toBe('4711');
	});

	it.each([
		['lost to the page', false, 'Importer'],
		['on a control of the title bar', true, 'Allgemein']
	])('once the file is read with the focus %s, the focus is on the page, else it stays', async (_, onTitleBar, focused) => {
		// A document like the program's: the title bar, which stays live behind a modal, and the
		// page area.
		const bar = document.body.appendChild(document.createElement('header'));
		bar.setAttribute('data-zeq-over-modals', '');
		const allgemein = bar.appendChild(document.createElement('button'));
		allgemein.textContent = 'Allgemein';
		const area = document.body.appendChild(document.createElement('div'));
		area.setAttribute('data-kzv-page-area', '');
		try {
			render(ImporterPage, { target: area, props: { data: { config: {}, auth: { token: KEY } } } });
			await settle();
			if (onTitleBar) allgemein.focus();
			file('/e/datei.kzv', mobyDick());
			await drop('/e/datei.kzv');
			await waitFor(() => expect(mediaField().value).toBe('4711'));
			await settle();
			expect(document.activeElement?.textContent?.trim()).toBe(focused);
			expect(area.contains(document.activeElement)).toBe(!onTitleBar);
		} finally {
			bar.remove();
			area.remove();
		}
	});

	it('a file that cannot be read or holds no document is reported, and a new drop zone takes the next', async () => {
		await openPage();
		await drop('/e/fehlt.kzv');
		expect(screen.getByRole('status').textContent).toContain(
			'Die KZV-Datei konnte nicht gelesen werden: Die Datei konnte nicht geöffnet werden.'
		);
		file('/e/zahl.kzv', 42);
		await drop('/e/zahl.kzv');
		expect(screen.getByRole('status').textContent).toContain('Die Datei enthält kein KZV-Dokument.');
		expect(screen.getByText('Ziehe eine KZV-Datei hierher')).toBeTruthy();
		// The zones of the failed intakes have stopped listening; only the fresh one is left.
		expect(source.live).toBe(1);

		file('/e/gut.kzv', mobyDick());
		await drop('/e/gut.kzv');
		expect(screen.queryByRole('status')).toBeNull();
		expect(mediaField().value).toBe('4711');
	});
});

describe('the preparation', () => {
	it('lists the studios, publishers, further data and set flags, and looks the title up', async () => {
		const release = content.hold((r) => r.path === '/items/media/4711');
		await openWith(mobyDick());
		expect(headings()).toEqual(['Importer', 'Einstellungen', 'Studios', 'Publisher', 'Weitere Metadaten', 'Flags']);
		expect(screen.getByText('Bitte pflege die folgenden Daten manuell in die Datenbank ein, bevor du fortfährst')).toBeTruthy();
		expect(document.querySelector('hr')).not.toBeNull();

		expect(rowsOf(cardTable('Studios'))).toEqual([
			['Firmenname', 'Episoden', 'Hinweise'],
			['Hafenton Studio', '1-8', ''],
			['Nordkanal Synchron', '', 'nur Staffel 1']
		]);
		expect(rowsOf(cardTable('Publisher'))).toEqual([
			['Firmenname', 'Episoden', 'Hinweise'],
			['Walfang Medien', '', 'DVD']
		]);
		expect(rowsOf(cardTable('Weitere Metadaten'))).toEqual([
			['Feld', 'Wert'],
			['Sender', 'Kanal 5'],
			['Länge', '92 min']
		]);
		const flags = cardTable('Flags');
		expect(rowsOf(flags)).toEqual([
			['Flag', 'Status'],
			['Kinofassung', ''],
			['Untertitel', '']
		]);
		for (const box of within(flags).getAllByRole('checkbox')) {
			expect([box.getAttribute('aria-checked'), (box as HTMLButtonElement).disabled]).toEqual(['true', true]);
		}

		// Ticked while the title is still searched for: "Weiter" waits for the title.
		expect(screen.getByText('Suche...')).toBeTruthy();
		await fireEvent.click(confirmBox());
		expect(button('Weiter').disabled).toBe(true);
		release();
		await waitFor(() => expect(screen.getByText('Moby Dick / Moby-Dick')).toBeTruthy());
		expect(button('Weiter').disabled).toBe(false);
		await fireEvent.click(confirmBox());
		expect(button('Weiter').disabled).toBe(true);
	});

	it('a bare document without a media id: only the settings, not found at once, an entered id is looked up', async () => {
		await openWith(kzvDocument());
		expect(headings()).toEqual(['Importer', 'Einstellungen']);
		expect(mediaField().value).toBe('');
		expect(screen.getByRole('alert').textContent).toBe('Medien-Eintrag nicht gefunden.');
		expect(content.sent).toEqual([]);
		await fireEvent.click(confirmBox());
		expect(button('Weiter').disabled).toBe(true);

		for (const [typed, shown] of [
			['999', 'Medien-Eintrag nicht gefunden.'],
			['4711', 'Moby Dick / Moby-Dick']
		]) {
			await fireEvent.input(mediaField(), { target: { value: typed } });
			await fireEvent.change(mediaField());
			await waitFor(() => expect(screen.getByText(shown)).toBeTruthy());
		}
		expect(content.sent.map(route)).toEqual(['GET /items/media/999', 'GET /items/media/4711']);
		expect(button('Weiter').disabled).toBe(false);
	});

	it('the field "Medien-ID" is described by what the lookup found: searching, the titles, or not found', async () => {
		const release = content.hold((r) => r.path === '/items/media/4711');
		await openWith(mobyDick());
		expect([description(mediaField()), mediaField().getAttribute('aria-invalid')]).toEqual(['Suche...', 'false']);
		release();
		await waitFor(() => expect(description(mediaField())).toBe('Moby Dick / Moby-Dick'));
		await fireEvent.input(mediaField(), { target: { value: '999' } });
		await fireEvent.change(mediaField());
		await waitFor(() => expect(description(mediaField())).toBe('Medien-Eintrag nicht gefunden.'));
		expect(mediaField().getAttribute('aria-invalid')).toBe('true');
	});

	it('the field is made anew when a lookup ends while the focus is elsewhere, and kept while it has the focus', async () => {
		// A screen reader keeps the first description it read of an element: the field it read
		// while the search ran would go on saying "Suche...".
		const first = content.hold((r) => r.path === '/items/media/4711');
		await openWith(mobyDick());
		const searching = mediaField();
		first();
		await waitFor(() => expect(description(mediaField())).toBe('Moby Dick / Moby-Dick'));
		expect(mediaField()).not.toBe(searching);
		expect(mediaField().value).toBe('4711');

		const typing = mediaField();
		typing.focus();
		await fireEvent.input(typing, { target: { value: '999' } });
		await fireEvent.change(typing);
		await waitFor(() => expect(description(mediaField())).toBe('Medien-Eintrag nicht gefunden.'));
		expect(mediaField()).toBe(typing);
		expect(document.activeElement).toBe(typing);
	});
});

describe('the import', () => {
	const cast = () =>
		kzvDocument({
			mediaId: 4711,
			namedRoles: [
				namedRole('Kapitän Ahab', { germanVoice: 'Björn Krämer', personLink: 4, personLinkName: 'Björn Krämer' }),
				namedRole('Starbuck', { germanVoice: 'Lena Schäfer', personLink: 2, personLinkName: 'Lena Schäfer' })
			],
			crewRoles: [crewEntry('Dialogbuch', { person: 'Ole Brandt' })]
		});

	async function planned(doc: KzvDocument) {
		await openWith(doc);
		await waitFor(() => expect(screen.getByText('Moby Dick / Moby-Dick')).toBeTruthy());
		await fireEvent.click(confirmBox());
		await fireEvent.click(button('Weiter'));
		return screen.getByRole('heading', { name: 'Schritte' });
	}

	const stepRows = () => rowsOf(cardTable('Schritte'));

	it('shows the plan pending, then each step as the run goes, and ends with errors for a refused record', async () => {
		await planned(cast());
		expect(stepRows()).toEqual([
			['⬜', 'Person anlegen: Ole Brandt', 'Ausstehend'],
			['⬜', 'Benannte Rolle anlegen: Kapitän Ahab (Björn Krämer)', 'Ausstehend'],
			['⬜', 'Benannte Rolle anlegen: Starbuck (Lena Schäfer)', 'Ausstehend'],
			['⬜', 'Crew-Eintrag anlegen: Ole Brandt als Dialogbuch', 'Ausstehend'],
			['⬜', 'Medien-Timestamp aktualisieren', 'Ausstehend']
		]);
		expect(screen.queryByRole('status')).toBeNull();
		expect(button('Starten').disabled).toBe(false);
		content.sent.length = 0;

		content.refuse((r) => r.path === '/items/media_person' && (r.body as { person_id: number }).person_id === 2, 400, 'Invalid payload.');
		const release = content.hold((r) => r.path === '/items/media_person_2');
		await fireEvent.click(button('Starten'));
		expect(button('Starten').disabled).toBe(true);
		expect(screen.getByRole('status').textContent!.trim()).toBe(
			'Der Import läuft. Bitte warte, bis alle Schritte abgeschlossen sind. Schließe auf keinen Fall das Fenster.'
		);
		await waitFor(() => expect(stepRows()[3]).toEqual(['⏳', 'Crew-Eintrag anlegen: Ole Brandt als Dialogbuch', 'In Bearbeitung...']));
		expect(stepRows().map((r) => r[2])).toEqual(['Abgeschlossen', 'Abgeschlossen', 'Fehlgeschlagen', 'In Bearbeitung...', 'Ausstehend']);
		release();
		await waitFor(() => expect(screen.getByText('Import abgeschlossen mit Fehlern')).toBeTruthy());
		expect(stepRows()).toEqual([
			['✅', 'Person anlegen: Ole Brandt', 'Abgeschlossen'],
			['✅', 'Benannte Rolle anlegen: Kapitän Ahab (Björn Krämer)', 'Abgeschlossen'],
			['❌', 'Benannte Rolle anlegen: Starbuck (Lena Schäfer)', 'Fehlgeschlagen'],
			['✅', 'Crew-Eintrag anlegen: Ole Brandt als Dialogbuch', 'Abgeschlossen'],
			['✅', 'Medien-Timestamp aktualisieren', 'Abgeschlossen']
		]);
		const notice = screen.getByRole('status');
		expect(notice.dataset.variant).toBe('error');
		expect(notice.textContent).toContain(
			'Der Import wurde abgeschlossen, jedoch sind einige Schritte fehlgeschlagen. Bitte überprüfe die untenstehenden Schritte und führe sie ggf. manuell durch.'
		);
		expect(button('Starten').disabled).toBe(true);
		expect(content.sent.map(route)).toEqual([
			'POST /items/person',
			'POST /items/media_person',
			'POST /items/media_person',
			'POST /items/media_person_2',
			'PATCH /items/media/4711'
		]);
	});

	it('a run in which every step goes through ends with the success notice', async () => {
		await planned(cast());
		await fireEvent.click(button('Starten'));
		await waitFor(() => expect(screen.getByText('Import erfolgreich abgeschlossen')).toBeTruthy());
		const notice = screen.getByRole('status');
		expect(notice.dataset.variant).toBe('success');
		expect(notice.textContent).toContain(
			'Alle Schritte wurden erfolgreich abgeschlossen. Bitte überprüfe den Eintrag im CMS und schalte ihn bei Bedarf frei.'
		);
		expect(stepRows().map((r) => r[0])).toEqual(['✅', '✅', '✅', '✅', '✅']);
	});

	it.each([
		['a refused record', true, 'Import abgeschlossen mit Fehlern. Der Import wurde abgeschlossen, jedoch sind einige Schritte fehlgeschlagen. Bitte überprüfe die untenstehenden Schritte und führe sie ggf. manuell durch.'],
		['every step through', false, 'Import erfolgreich abgeschlossen. Alle Schritte wurden erfolgreich abgeschlossen. Bitte überprüfe den Eintrag im CMS und schalte ihn bei Bedarf frei.']
	])('with %s, a region standing from the page\'s start tells that the run began and how it ended, not each step', async (_, refuse, end) => {
		await openPage();
		const region = runRegion();
		expect(region.textContent).toBe('');
		file('/e/datei.kzv', cast());
		await drop('/e/datei.kzv');
		await waitFor(() => expect(screen.getByText('Moby Dick / Moby-Dick')).toBeTruthy());
		await fireEvent.click(confirmBox());
		await fireEvent.click(button('Weiter'));
		expect(runRegion()).toBe(region);
		expect(region.textContent).toBe('');
		if (refuse) content.refuse((r) => r.path === '/items/media_person', 400, 'Invalid payload.');
		const release = content.hold((r) => r.path === '/items/media_person_2');
		await fireEvent.click(button('Starten'));
		await waitFor(() => expect(stepRows()[3][0]).toBe('⏳'));
		expect(region.textContent).toBe('Der Import läuft. Bitte warte, bis alle Schritte abgeschlossen sind. Schließe auf keinen Fall das Fenster.');
		release();
		await waitFor(() => expect(region.textContent).toBe(end));
		expect(runRegion()).toBe(region);
	});

	it.each([
		['every step through', false, 'Import erfolgreich abgeschlossen', 'Alle Schritte wurden erfolgreich abgeschlossen. Bitte überprüfe den Eintrag im CMS und schalte ihn bei Bedarf frei.'],
		['a refused record', true, 'Import abgeschlossen mit Fehlern', 'Der Import wurde abgeschlossen, jedoch sind einige Schritte fehlgeschlagen. Bitte überprüfe die untenstehenden Schritte und führe sie ggf. manuell durch.']
	])('with %s, each notice of the run takes the focus from "Starten" as it shows, inside the named list of steps', async (_, refuse, heading, text) => {
		await planned(cast());
		const list = screen.getByRole('region', { name: 'Schritte' });
		expect(list.tabIndex).toBe(0);
		expect(list.contains(cardTable('Schritte'))).toBe(true);
		if (refuse) content.refuse((r) => r.path === '/items/media_person', 400, 'Invalid payload.');
		const release = content.hold((r) => r.path === '/items/media_person_2');
		button('Starten').focus();
		await fireEvent.click(button('Starten'));
		// While the run goes: its notice, named by its text (it has no heading), no Tab stop.
		const ongoing = await waitFor(() => screen.getByRole('region', { name: ONGOING }));
		expect(document.activeElement).toBe(ongoing);
		expect([ongoing.tabIndex, description(ongoing), list.contains(ongoing)]).toEqual([-1, '', true]);
		release();
		// The end: a new notice, named by its heading and described by its text, takes the focus
		// from the one that went.
		const end = await waitFor(() => screen.getByRole('region', { name: heading }));
		expect(document.activeElement).toBe(end);
		expect([end.tabIndex, description(end), list.contains(end), ongoing.isConnected]).toEqual([-1, text, true, false]);
		expect(screen.getByRole('region', { name: 'Schritte' })).toBe(list);
	});

	it('the end of the run leaves the focus where the editor has put it meanwhile', async () => {
		await planned(cast());
		const release = content.hold((r) => r.path === '/items/media_person_2');
		await fireEvent.click(button('Starten'));
		await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('region', { name: ONGOING })));
		// A control outside the page, as in the title bar.
		const outside = document.body.appendChild(document.createElement('button'));
		try {
			outside.focus();
			release();
			await waitFor(() => expect(screen.getByRole('region', { name: 'Import erfolgreich abgeschlossen' })).toBeTruthy());
			expect(document.activeElement).toBe(outside);
		} finally {
			outside.remove();
		}
	});
});
