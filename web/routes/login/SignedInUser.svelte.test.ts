import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/svelte';
import { CONTENT_SERVER_URL } from '#content/servers.ts';
import type { CurrentUser } from '#content/records.ts';
import SignedInUser from './SignedInUser.svelte';

describe('the account shown for confirmation', () => {
	it.each([
		[
			'picture, name and coloured badge',
			{ first_name: 'Anna', avatar: 'a1b2', role: { name: 'Redaktion', color: '#2F6FDF' } },
			`${CONTENT_SERVER_URL}/assets/a1b2`,
			'Redaktion',
			'rgb(47, 111, 223)'
		],
		['no avatar: no picture', { first_name: 'Jonas', avatar: null, role: { name: 'Administrator', color: 'red' } }, null, 'Administrator', 'red'],
		['no role: an empty badge without colour', { first_name: 'Mira', avatar: null, role: null }, null, '', ''],
		['neither field at all', { first_name: 'Mira' }, null, '', '']
	] as [string, CurrentUser, string | null, string, string][])('%s', (_name, user, src, role, colour) => {
		const { container } = render(SignedInUser, { user });
		const img = container.querySelector('img');
		expect(img?.getAttribute('src') ?? null).toBe(src);
		if (img) expect(img.getAttribute('alt')).toBe('Profilbild');
		expect(container.querySelector('h3')!.textContent).toBe(user.first_name);
		const badge = container.querySelector<HTMLElement>('[data-kzv-role-badge]')!;
		expect(badge.textContent).toBe(role);
		expect(badge.style.backgroundColor).toBe(colour);
	});
});
