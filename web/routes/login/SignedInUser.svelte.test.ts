import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/svelte';
import { CONTENT_SERVER_URL } from '#content/servers.ts';
import type { CurrentUser } from '#content/records.ts';
import SignedInUser from './SignedInUser.svelte';
import { BLACK, contrast, NEUTRAL_BADGE, parseColour, WHITE, type Rgb } from './role-badge.ts';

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

describe('the role badge can always be read', () => {
	const role = (color?: string | null) => ({ name: 'Administrator', ...(color === undefined ? {} : { color }) });
	it.each([
		['a role without a colour', role(), false],
		['a colour of null', role(null), false],
		['an empty colour', role(''), false],
		['a colour that is none', role('kein-farbton'), false],
		['a dark colour', role('#1B2A4A'), true],
		['a light colour', role('#ffffff'), true],
		['a light named colour', role('gold'), true],
		['a mid colour as rgb()', role('rgb(47, 111, 223)'), true]
	] as [string, { name: string; color?: string | null }, boolean][])('%s', (_name, r, coloured) => {
		const { container } = render(SignedInUser, { user: { first_name: 'Jonas', avatar: null, role: r } as CurrentUser });
		const badge = container.querySelector<HTMLElement>('[data-kzv-role-badge]')!;
		expect(badge.textContent).toBe('Administrator');
		// Each scheme's background with the text drawn on it.
		let pairs: [Rgb, Rgb][];
		if (coloured) {
			expect(badge.style.backgroundColor).not.toBe('');
			expect(badge.className).not.toContain('bg-');
			pairs = [[parseColour(badge.style.backgroundColor)!, parseColour(badge.style.color)!]];
		} else {
			expect([badge.style.backgroundColor, badge.style.color]).toEqual(['', '']);
			for (const c of NEUTRAL_BADGE.class.split(' ')) expect(badge.classList).toContain(c);
			pairs = [NEUTRAL_BADGE.light, NEUTRAL_BADGE.dark].map((s) => [s.background, s.text]);
		}
		for (const [background, text] of pairs) {
			expect([WHITE, BLACK]).toContainEqual(text);
			expect(contrast(background, text)).toBe(Math.max(contrast(background, WHITE), contrast(background, BLACK)));
			expect(contrast(background, text)).toBeGreaterThanOrEqual(4.5);
		}
	});
});
