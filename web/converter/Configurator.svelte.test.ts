import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { emptyKzvDocument, type KzvDocument } from '#kzv/types.ts';
import type { PersonSearchRow } from '#people/lookup.ts';
import { CONTENT_SERVER_URL } from '#content/servers.ts';
import { reactive } from './testing.svelte.ts';

const host = vi.hoisted(() => ({
	save: vi.fn<(options: unknown) => Promise<string | null>>(),
	write: vi.fn<(doc: unknown, path: string) => Promise<void>>(),
	rows: [] as PersonSearchRow[],
	searched: [] as string[],
	closeAll: vi.fn(async () => true)
}));
vi.mock('#host-api/dialog.ts', () => ({ save: host.save }));
vi.mock('#kzv/file.ts', () => ({ writeKzvFile: host.write }));
vi.mock('#people/database.ts', () => ({
	openPeopleDatabase: async () => ({ path: 'sqlite:/data/kelvaro.db' }),
	closeAllDatabases: host.closeAll
}));
vi.mock('#people/lookup.ts', () => ({
	searchPeople: async (text: string) => {
		host.searched.push(text);
		return host.rows.filter((r) => r.primaryName.toLowerCase().includes(text.toLowerCase()) || (r.names ?? '').includes(text));
	}
}));

const { default: Configurator } = await import('./Configurator.svelte');

const settle = async () => {
	await new Promise((r) => setTimeout(r, 0));
	flushSync();
};

function castList(): KzvDocument {
	return {
		...emptyKzvDocument(),
		mediaId: 6699,
		namedRoles: [
			{ roleName: 'Kapitän Ahab', germanVoice: 'Björn Krämer', originalVoice: 'Gregory Peck', roleType: 'main', sourceQuality: 'confirmed', episodes: '1-8', personLink: 4, personLinkName: 'Björn Krämer' },
			{ roleName: 'Anna (jung)', germanVoice: 'Ole Brandt', originalVoice: null, roleType: ' main', sourceQuality: 'sicher', episodes: '1,2,3', personLink: null, personLinkName: null },
			{ roleName: 'Anna (jung)', germanVoice: null, originalVoice: 'A  B', roleType: 'Held', sourceQuality: null, episodes: '', personLink: null, personLinkName: null }
		],
		ensembleRoles: [
			{ germanVoice: 'Ömer Yıldız', episodes: null, sourceQuality: 'guess', note: 'Matrosen', personLink: 11, personLinkName: 'Ömer Yıldız' }
		],
		crewRoles: [
			{ role: 'Tonmeister', person: null, episodes: '2-1', sourceQuality: 'probable', note: null, personLink: null, personLinkName: null }
		],
		studios: [{ companyName: 'Tonstudio Nordlicht GmbH', episodes: '1-8', note: null }]
	};
}

const table = (key: string) => document.querySelector<HTMLTableElement>(`[data-table="${key}"]`)!;
const cells = (key: string) =>
	[...table(key).tBodies[0].rows].map((r) => [...r.cells].map((c) => c.textContent!.replace(/\s+/g, ' ').trim()));
const headers = (key: string) => [...table(key).tHead!.rows[0].cells].map((c) => c.textContent);
const messages = (kind: string) =>
	[...document.querySelectorAll(`[data-messages="${kind}"] li`)].map((li) => li.textContent);

beforeEach(() => {
	host.save.mockReset();
	host.write.mockReset();
	host.closeAll.mockClear();
	host.rows = [];
	host.searched = [];
});

describe('Configurator tables and the cell check', () => {
	it('shows the three tables with their columns and the roles as read', async () => {
		render(Configurator, { tsv: reactive(castList()), fileName: 'Moby Dick' });
		await settle();
		expect([...document.querySelectorAll('h2.styled')].map((h) => h.textContent)).toEqual(['Named Roles', 'Ensemble', 'Weitere Mitwirkende']);
		expect(headers('namedRoles')).toEqual(['Rollenbezeichnung', 'Originalstimme', 'Rollentyp', 'Quellenqualität', 'Episoden', 'Deutsche Stimme', 'Aktion']);
		expect(headers('ensembleRoles')).toEqual(['Episoden', 'Quellenqualität', 'Hinweis', 'Deutsche Stimme', 'Aktion']);
		expect(headers('crewRoles')).toEqual(['Tätigkeit', 'Episoden', 'Quellenqualität', 'Hinweis', 'Person', 'Aktion']);
		expect(cells('namedRoles')).toEqual([
			['Kapitän Ahab', 'Gregory Peck', 'main', 'confirmed', '1-8', 'Björn Krämer', 'Verlinken mit #4 (Björn Krämer)'],
			['Anna (jung)', '', 'main', 'sicher', '1,2,3', 'Ole Brandt', 'Neu anlegen'],
			['Anna (jung)', 'A B', 'Held', '', 'n/a', '', 'Neu anlegen']
		]);
		expect(cells('ensembleRoles')).toEqual([['n/a', 'guess', 'Matrosen', 'Ömer Yıldız', 'Verlinken mit #11 (Ömer Yıldız)']]);
		expect(cells('crewRoles')).toEqual([['Tonmeister', '2-1', 'probable', '', '', 'Neu anlegen']]);
		expect(document.body.textContent).not.toContain('Tonstudio Nordlicht');
		const link = within(table('namedRoles').tBodies[0].rows[0]).getByRole('link');
		expect(link.getAttribute('href')).toBe(`${CONTENT_SERVER_URL}/admin/content/person/4`);
		expect(link.getAttribute('target')).toBe('_blank');
	});

	it('lists each fault once under "Fehler" and "Warnungen" and tints the cells', async () => {
		render(Configurator, { tsv: reactive(castList()), fileName: 'Moby Dick' });
		await settle();
		expect(messages('errors')).toEqual([
			'Eine Episodenangabe ist ungültig: 1,2,3',
			'Eine Episodenangabe ist ungültig: 2-1',
			'Ein Rollentyp ist ungültig: Held',
			'Der Rollenname "Anna (jung)" enthält einen Modifikator der reguläre Klammern verwendet. Bitte verwende stattdessen eckige Klammern: [jung]',
			'Die Originalstimme "A  B" enthält doppelte Leerzeichen'
		]);
		expect(messages('warnings')).toEqual(['Eine Quellenqualität ist ungültig: sicher', 'Eine Quellenqualität ist ungültig: ']);
		const errorNotice = document.querySelector('[data-messages="errors"]')!.closest('[role="status"]')!;
		expect(errorNotice.getAttribute('data-variant')).toBe('error');
		expect(errorNotice.textContent).toContain('Fehler');
		expect(document.querySelector('[data-messages="warnings"]')!.closest('[role="status"]')!.textContent).toContain('Warnungen');
		// The check has run through: its progress notice is gone.
		expect(screen.queryByText('Validierung')).toBeNull();

		const rows = table('namedRoles').tBodies[0].rows;
		const tintOf = (cell: HTMLTableCellElement) => cell.className.match(/bg-(green|yellow|red)-700\/25/)?.[1] ?? 'none';
		expect([...rows[0].cells].map(tintOf)).toEqual(['green', 'green', 'green', 'green', 'green', 'none', 'none']);
		expect([...rows[1].cells].map(tintOf)).toEqual(['red', 'green', 'green', 'yellow', 'red', 'none', 'none']);
		// Empty episodes are passed over without a tint.
		expect(tintOf(rows[2].cells[4])).toBe('none');
		expect([...table('ensembleRoles').tBodies[0].rows[0].cells].map(tintOf)).toEqual(['none', 'green', 'none', 'none', 'none']);
	});

	it('a list without role entries shows three empty tables and no notices', async () => {
		render(Configurator, { tsv: reactive(emptyKzvDocument()), fileName: '' });
		await settle();
		for (const key of ['namedRoles', 'ensembleRoles', 'crewRoles']) expect(cells(key)).toEqual([]);
		expect(screen.queryAllByRole('status')).toEqual([]);
	});
});

describe('Configurator for a screen reader', () => {
	// The text of the elements that an aria-describedby names, as the accessibility tree joins it.
	const description = (el: Element) =>
		(el.getAttribute('aria-describedby') ?? '')
			.split(' ')
			.filter(Boolean)
			.map((id) => document.getElementById(id)!.textContent!.trim())
			.join(' ')
			.trim();

	it.each([
		['a list with faults', castList, '2 Warnungen, 5 Fehler'],
		['a list without role entries', emptyKzvDocument, 'Keine Warnungen, keine Fehler']
	])('for %s the messages area says what it holds, and the page is told the same once', async (_, make, counts) => {
		const onchecked = vi.fn();
		render(Configurator, { tsv: reactive(make()), fileName: 'x', onchecked });
		await settle();
		const area = screen.getByRole('region', { name: 'Meldungen' });
		expect(description(area)).toBe(counts);
		expect(onchecked).toHaveBeenCalledExactlyOnceWith(counts);
	});

	it('each row\'s link button keeps its name and is described by the cells that say whose the row is', async () => {
		const doc = reactive(castList());
		render(Configurator, { tsv: doc, fileName: 'Moby Dick' });
		await settle();
		const buttons = (key: string) =>
			[...table(key).querySelectorAll('tbody button')].map((b) => [b.getAttribute('aria-label'), description(b)]);
		expect(buttons('namedRoles')).toEqual([
			['Verlinkung entfernen', 'Kapitän Ahab Björn Krämer'],
			['Person verlinken', 'Anna (jung) Ole Brandt'],
			['Person verlinken', 'Anna (jung)']
		]);
		expect(buttons('ensembleRoles')).toEqual([['Verlinkung entfernen', 'Ömer Yıldız']]);
		expect(buttons('crewRoles')).toEqual([['Person verlinken', 'Tonmeister']]);
		// The button that unlinking puts in its place is described by the same row.
		await fireEvent.click(within(table('namedRoles')).getByRole('button', { name: 'Verlinkung entfernen' }));
		await settle();
		expect(buttons('namedRoles')[0]).toEqual(['Person verlinken', 'Kapitän Ahab Björn Krämer']);
	});
});

describe('Configurator linking', () => {
	it('removes a link with the trash button', async () => {
		const doc = reactive(castList());
		render(Configurator, { tsv: doc, fileName: 'Moby Dick' });
		await settle();
		await fireEvent.click(within(table('ensembleRoles')).getByRole('button', { name: 'Verlinkung entfernen' }));
		expect(cells('ensembleRoles')[0][4]).toBe('Neu anlegen');
		expect(doc.ensembleRoles[0]).toMatchObject({ personLink: null, personLinkName: null });
		// The check is not made again.
		expect(messages('errors')).toHaveLength(5);
	});

	it('links an unlinked entry through the search, which starts from its name', async () => {
		host.rows = [
			{ id: 15, primaryName: 'Ole Brandt', names: 'Ole Brandt;Ole B.' },
			{ id: 16, primaryName: 'Olaf Brandtner', names: 'Olaf Brandtner' }
		];
		const doc = reactive(castList());
		render(Configurator, { tsv: doc, fileName: 'Moby Dick' });
		await settle();
		const row = table('namedRoles').tBodies[0].rows[1];
		await fireEvent.click(within(row).getByRole('button', { name: 'Person verlinken' }));
		await settle();
		const modal = document.querySelector<HTMLElement>('[data-person-search]')!;
		expect(within(modal).getByRole('heading').textContent).toBe('Person suchen');
		expect(within(modal).getByLabelText('Suche')).toHaveProperty('value', 'Ole Brandt');
		expect(host.searched).toEqual(['Ole Brandt']);
		expect(modal.querySelector('[data-person-row="15"]')!.textContent).toContain('Weitere Namen: Ole B.');

		await fireEvent.click(within(modal.querySelector<HTMLElement>('[data-person-row="15"]')!).getByRole('button', { name: 'Verlinken' }));
		await settle();
		expect(document.querySelector('[data-person-search]')).toBeNull();
		expect(cells('namedRoles')[1][6]).toBe('Verlinken mit #15 (Ole Brandt)');
		expect(doc.namedRoles[1]).toMatchObject({ personLink: 15, personLinkName: 'Ole Brandt' });
		// Linking leaves the database open; only the close button ends it.
		expect(host.closeAll).not.toHaveBeenCalled();
	});

	it('the close button ends the databases and leaves the entry as it was', async () => {
		const doc = reactive(castList());
		render(Configurator, { tsv: doc, fileName: 'Moby Dick' });
		await settle();
		await fireEvent.click(within(table('crewRoles')).getByRole('button', { name: 'Person verlinken' }));
		await settle();
		// A crew entry without a person starts from "" and shows neither a bold name nor name parts.
		expect(host.searched).toEqual(['']);
		const modal = document.querySelector<HTMLElement>('[data-person-search]')!;
		expect(modal.querySelector('strong')).toBeNull();
		expect(modal.querySelector('[data-name-part]')).toBeNull();
		await fireEvent.click(screen.getByRole('button', { name: 'Schließen' }));
		await settle();
		expect(host.closeAll).toHaveBeenCalledOnce();
		expect(document.querySelector('[data-person-search]')).toBeNull();
		expect(doc.crewRoles[0].personLink).toBeNull();
	});
});

describe('Configurator search focus', () => {
	it('the search field has the focus as the search opens; closed, it returns to the row button', async () => {
		render(Configurator, { tsv: reactive(castList()), fileName: 'Moby Dick' });
		await settle();
		const opener = within(table('crewRoles')).getByRole('button', { name: 'Person verlinken' });
		opener.focus();
		await fireEvent.click(opener);
		await settle();
		expect(document.activeElement).toBe(screen.getByLabelText('Suche'));
		// The close goes through the "Beende Linker..." modal before the search is removed.
		const close = screen.getByRole('button', { name: 'Schließen' });
		close.focus();
		await fireEvent.click(close);
		await settle();
		expect(document.querySelector('[data-zeq-modal]')).toBeNull();
		expect(host.closeAll).toHaveBeenCalledOnce();
		expect(document.activeElement).toBe(opener);
	});

	it('linking from the search and unlinking leave the focus on the row\'s new button', async () => {
		host.rows = [{ id: 15, primaryName: 'Ole Brandt', names: 'Ole Brandt' }];
		render(Configurator, { tsv: reactive(castList()), fileName: 'Moby Dick' });
		await settle();
		const row = () => table('namedRoles').tBodies[0].rows[1];
		const opener = within(row()).getByRole('button', { name: 'Person verlinken' });
		opener.focus();
		await fireEvent.click(opener);
		await settle();
		const link = within(document.querySelector<HTMLElement>('[data-person-row="15"]')!).getByRole('button', { name: 'Verlinken' });
		link.focus();
		await fireEvent.click(link);
		await settle();
		expect(document.querySelector('[data-zeq-modal]')).toBeNull();
		expect(document.activeElement).toBe(within(row()).getByRole('button', { name: 'Verlinkung entfernen' }));

		await fireEvent.click(document.activeElement!);
		await settle();
		expect(cells('namedRoles')[1][6]).toBe('Neu anlegen');
		expect(document.activeElement).toBe(within(row()).getByRole('button', { name: 'Person verlinken' }));
	});
});

describe('Configurator saving', () => {
	it('writes the document, faults and all, to the path the dialog gives', async () => {
		host.save.mockResolvedValue('/home/e/Moby Dick.kzv');
		host.write.mockResolvedValue();
		const doc = reactive(castList());
		render(Configurator, { tsv: doc, fileName: 'Moby Dick' });
		await settle();
		await fireEvent.click(within(table('namedRoles')).getAllByRole('button', { name: 'Verlinkung entfernen' })[0]);
		await fireEvent.click(screen.getByRole('button', { name: 'Als KZV-Datei speichern' }));
		await settle();
		expect(host.save).toHaveBeenCalledWith({
			filters: [{ name: 'KZV Datei', extensions: ['kzv'] }],
			canCreateDirectories: true,
			defaultPath: 'Moby Dick.kzv'
		});
		const expected = castList();
		expected.namedRoles[0].personLink = null;
		expected.namedRoles[0].personLinkName = null;
		expect(host.write).toHaveBeenCalledExactlyOnceWith(expected, '/home/e/Moby Dick.kzv');
	});

	it('a cancelled dialog writes nothing', async () => {
		host.save.mockResolvedValue(null);
		render(Configurator, { tsv: reactive(castList()), fileName: '' });
		await settle();
		await fireEvent.click(screen.getByRole('button', { name: 'Als KZV-Datei speichern' }));
		await settle();
		expect(host.save.mock.calls[0][0]).toMatchObject({ defaultPath: 'converted.kzv' });
		expect(host.write).not.toHaveBeenCalled();
	});

	it('the notice of a failed save says in German that the file was not saved, then why', async () => {
		host.save.mockResolvedValue('/etc/x.kzv');
		host.write.mockRejectedValueOnce('forbidden path: /etc/x.kzv');
		render(Configurator, { tsv: reactive(emptyKzvDocument()), fileName: 'x' });
		await settle();
		await fireEvent.click(screen.getByRole('button', { name: 'Als KZV-Datei speichern' }));
		await settle();
		expect(screen.getByRole('status').textContent).toContain(
			'Die KZV-Datei wurde nicht gespeichert. forbidden path: /etc/x.kzv'
		);
	});

	it('a failed write is shown under "Fehler" and goes away with the next good save', async () => {
		host.save.mockResolvedValue('/ro/x.kzv');
		host.write.mockRejectedValueOnce('failed to write bytes to file at path: /ro/x.kzv: Permission denied');
		render(Configurator, { tsv: reactive(emptyKzvDocument()), fileName: 'x' });
		await settle();
		const button = screen.getByRole('button', { name: 'Als KZV-Datei speichern' });
		await fireEvent.click(button);
		await settle();
		const notice = screen.getByRole('status');
		expect(notice.textContent).toContain('Fehler');
		expect(notice.textContent).toContain('failed to write bytes to file at path: /ro/x.kzv: Permission denied');
		host.write.mockResolvedValueOnce();
		await fireEvent.click(button);
		await settle();
		expect(screen.queryByRole('status')).toBeNull();
	});
});
