import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { emptyKzvDocument, type KzvDocument } from '#kzv/types.ts';
import type { PersonSearchRow } from '#people/lookup.ts';
import { CONTENT_SERVER_URL } from '#content/servers.ts';

const host = vi.hoisted(() => ({
	openFails: false,
	openHeld: null as null | Promise<void>,
	rows: (_text: string): PersonSearchRow[] => [],
	searched: [] as string[],
	closed: [] as string[],
	releaseClose: null as null | (() => void)
}));
vi.mock('#people/database.ts', () => ({
	openPeopleDatabase: async () => {
		await host.openHeld;
		return host.openFails ? Promise.reject('unable to open database file') : { path: 'db' };
	},
	closeAllDatabases: () =>
		new Promise<boolean>((resolve) => {
			host.closed.push('all');
			host.releaseClose = () => resolve(true);
		})
}));
vi.mock('#people/lookup.ts', () => ({
	searchPeople: async (text: string) => {
		host.searched.push(text);
		return host.rows(text);
	}
}));

const { default: PersonSearchModal } = await import('./PersonSearchModal.svelte');

const settle = async () => {
	await new Promise((r) => setTimeout(r, 0));
	flushSync();
};

const people = (count: number): PersonSearchRow[] =>
	Array.from({ length: count }, (_, i) => ({ id: i + 1, primaryName: `Person ${i + 1}`, names: `Person ${i + 1}` }));

function withVoice(germanVoice: string): KzvDocument {
	return {
		...emptyKzvDocument(),
		ensembleRoles: [{ germanVoice, episodes: null, sourceQuality: null, note: null, personLink: null, personLinkName: null }]
	};
}

async function open(doc: KzvDocument, target: ['namedRoles' | 'ensembleRoles' | 'crewRoles', number] = ['ensembleRoles', 0]) {
	const onclose = vi.fn();
	const onlink = vi.fn();
	render(PersonSearchModal, { tsv: doc, personSearchModal: target, onclose, onlink });
	await settle();
	return { onclose, onlink };
}

// The search's own live region (the notices carry the role "status").
const limitRegion = () => {
	const regions = [...document.querySelectorAll<HTMLElement>('[data-person-search] [aria-live]')].filter((r) => r.getAttribute('role') !== 'status');
	expect(regions).toHaveLength(1);
	return regions[0];
};

const partButtons = () => [...document.querySelectorAll<HTMLElement>('[data-name-part]')].map((b) => b.textContent!.trim());

beforeEach(() => {
	host.openFails = false;
	host.openHeld = null;
	host.rows = () => [];
	host.searched = [];
	host.closed = [];
});

describe('PersonSearchModal', () => {
	it('searches for what the field holds once the database is open, keys typed meanwhile included', async () => {
		let release!: () => void;
		host.openHeld = new Promise((r) => (release = r));
		host.rows = (text) => (text === 'Lena' ? [{ id: 2, primaryName: 'Lena Schäfer', names: '' }] : []);
		await open(withVoice('Person'));
		const field = screen.getByLabelText('Suche') as HTMLInputElement;
		await fireEvent.input(field, { target: { value: 'Lena' } });
		await fireEvent.keyUp(field, { key: 'a' });
		expect(host.searched).toEqual([]);
		release();
		await settle();
		expect(host.searched).toEqual(['Lena']);
		const rows = [...document.querySelectorAll<HTMLElement>('[data-person-row]')];
		expect(rows.map((r) => r.textContent!.replace(/\s+/g, ' ').trim())).toEqual(['Lena Schäfer (#2) Weitere Namen: Keine']);
	});

	it('shows the entry name, its name parts and the found persons with their further names', async () => {
		host.rows = () => [
			{ id: 9, primaryName: 'Anna Maria Schmidt', names: 'Anna Maria Schmidt' },
			{ id: 12, primaryName: 'Anna Schmidt-Roth', names: '' },
			{ id: 20, primaryName: 'A. M. Schmidt', names: 'A. M. Schmidt;Anna Maria Schmidt;Annie' }
		];
		const { onlink } = await open(withVoice('Anna Maria Schmidt'));
		expect(document.querySelector('p strong')!.textContent).toBe('Anna Maria Schmidt');
		expect(screen.getByText(/Finde einen Eintrag für/)).toBeTruthy();
		expect(partButtons()).toEqual(['Vorname', 'Zweitname', 'Nachname']);
		const rows = [...document.querySelectorAll<HTMLElement>('[data-person-row]')];
		expect(rows.map((r) => r.textContent!.replace(/\s+/g, ' ').trim())).toEqual([
			'Anna Maria Schmidt (#9)',
			'Anna Schmidt-Roth (#12) Weitere Namen: Keine',
			'A. M. Schmidt (#20) Weitere Namen: Anna Maria Schmidt, Annie'
		]);
		const page = rows[1].querySelector('a')!;
		expect(page.getAttribute('href')).toBe(`${CONTENT_SERVER_URL}/admin/content/person/12`);
		expect(page.getAttribute('target')).toBe('_blank');
		await fireEvent.click(rows[2].querySelector('button')!);
		expect(onlink).toHaveBeenCalledExactlyOnceWith(20, 'A. M. Schmidt');
		expect(screen.queryByText('Keine Ergebnisse gefunden.')).toBeNull();
	});

	it('searches again for a clicked name part and for what is typed', async () => {
		host.rows = (text) => people(3).filter((p) => p.primaryName.includes(text));
		await open(withVoice('Person  3'));
		expect(partButtons()).toEqual(['Vorname', 'Zweitname', 'Nachname']);
		await fireEvent.click(document.querySelectorAll<HTMLElement>('[data-name-part]')[2]);
		await settle();
		const field = screen.getByLabelText<HTMLInputElement>('Suche');
		expect(field.value).toBe('3');
		expect(document.querySelectorAll('[data-person-row]')).toHaveLength(1);
		// The empty word between two blanks searches for "".
		await fireEvent.click(document.querySelectorAll<HTMLElement>('[data-name-part]')[1]);
		await settle();
		expect(field.value).toBe('');
		expect(document.querySelectorAll('[data-person-row]')).toHaveLength(3);
		await fireEvent.input(field, { target: { value: 'Person 2' } });
		await settle();
		expect(host.searched).toEqual(['Person  3', '3', '', 'Person 2']);
		expect([...document.querySelectorAll('[data-person-row]')].map((r) => r.getAttribute('data-person-row'))).toEqual(['2']);
	});

	it.each([
		[14, false, false],
		[15, true, false],
		[0, false, true]
	])('with %i results: limit notice %s, empty line %s', async (count, limited, empty) => {
		const note = 'Ergebnisse werden auf 15 begrenzt. Möglicherweise findest du im CMS mehr.';
		host.rows = () => people(count);
		await open(withVoice('Person'));
		expect(document.querySelectorAll('[data-person-row]')).toHaveLength(count);
		// The visible notice, and the same words in the region that tells a screen reader of them.
		const notice = screen.queryByRole('status');
		expect(notice !== null).toBe(limited);
		if (limited) expect(notice!.textContent).toContain('Hinweis');
		if (limited) expect(notice!.textContent).toContain(note);
		expect(limitRegion().textContent).toBe(limited ? note : '');
		expect(screen.queryByText('Keine Ergebnisse gefunden.') !== null).toBe(empty);
	});

	it('the region that tells of the limit stands, empty, before the results come, and is emptied when fewer come', async () => {
		let release!: () => void;
		host.openHeld = new Promise<void>((r) => (release = r));
		host.rows = (text) => (text === 'Person' ? people(20) : people(3));
		render(PersonSearchModal, { tsv: withVoice('Person'), personSearchModal: ['ensembleRoles', 0], onclose: vi.fn(), onlink: vi.fn() });
		await settle();
		const region = limitRegion();
		expect(region.textContent).toBe('');
		release();
		await settle();
		await settle();
		expect(limitRegion()).toBe(region);
		expect(region.textContent).toBe('Ergebnisse werden auf 15 begrenzt. Möglicherweise findest du im CMS mehr.');
		await fireEvent.input(screen.getByLabelText('Suche'), { target: { value: 'Pers' } });
		await settle();
		expect(limitRegion()).toBe(region);
		expect(region.textContent).toBe('');
	});

	it("each result's two controls keep their names and are described by the result's name and id", async () => {
		host.rows = () => [
			{ id: 21, primaryName: 'Johanna Becker', names: 'Johanna Becker;Hanna Becker' },
			{ id: 23, primaryName: 'Paul Becker', names: 'Paul Becker' }
		];
		await open(withVoice('Becker'));
		const described = [...document.querySelectorAll<HTMLElement>('[data-person-row] a, [data-person-row] button')].map((c) => [
			c.getAttribute('aria-label'),
			c
				.getAttribute('aria-describedby')!
				.split(' ')
				.map((id) => document.getElementById(id)!.textContent!.trim())
				.join(' ')
		]);
		expect(described).toEqual([
			['Im CMS öffnen', 'Johanna Becker (#21)'],
			['Verlinken', 'Johanna Becker (#21)'],
			['Im CMS öffnen', 'Paul Becker (#23)'],
			['Verlinken', 'Paul Becker (#23)']
		]);
	});

	it('closing shows "Beende Linker..." until all databases are closed, then calls onclose', async () => {
		const { onclose } = await open(withVoice('Person'));
		await fireEvent.click(screen.getByRole('button', { name: 'Schließen' }));
		await settle();
		expect(screen.getByText('Beende Linker...')).toBeTruthy();
		expect(document.querySelector('[data-zeq-spinner]')).not.toBeNull();
		expect(host.closed).toEqual(['all']);
		expect(onclose).not.toHaveBeenCalled();
		host.releaseClose!();
		await settle();
		expect(onclose).toHaveBeenCalledOnce();
	});

	it('without a database finds nothing, and its close button still closes it', async () => {
		host.openFails = true;
		const { onclose } = await open(withVoice('Person'));
		expect(host.searched).toEqual([]);
		expect(screen.getByText('Keine Ergebnisse gefunden.')).toBeTruthy();
		await fireEvent.click(screen.getByRole('button', { name: 'Schließen' }));
		await settle();
		expect(host.closed).toEqual([]);
		expect(onclose).toHaveBeenCalledOnce();
	});
});
