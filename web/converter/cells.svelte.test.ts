import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/svelte';
import RoleTypeBadge from './RoleTypeBadge.svelte';
import SourceQualityBadge from './SourceQualityBadge.svelte';
import EpisodesCell from './EpisodesCell.svelte';

const classes = (el: Element) => el.className.split(/\s+/);

describe('RoleTypeBadge', () => {
	it.each([
		['main', 'bg-green-200', 'border-green-600'],
		['secondary', 'bg-yellow-200', 'border-yellow-600'],
		['extra', 'bg-red-200', 'border-red-600'],
		['misc', 'bg-purple-200', 'border-purple-600'],
		['unknown', 'bg-neutral-200', 'border-neutral-600'],
		['Main', 'bg-white', 'border-black'],
		[' main', 'bg-white', 'border-black'],
		['toString', 'bg-white', 'border-black'],
		[null, 'bg-white', 'border-black']
	])('%j on %s with %s', (value, fill, border) => {
		const { container } = render(RoleTypeBadge, { value });
		const badge = container.querySelector('span')!;
		expect(badge.textContent).toBe(value ?? '');
		expect(classes(badge)).toEqual(expect.arrayContaining([fill, border, 'border-2', 'text-black']));
	});
});

describe('SourceQualityBadge', () => {
	it.each([
		['confirmed', 'bg-green-700'],
		['probable', 'bg-yellow-700'],
		['guess', 'bg-red-700'],
		['sicher', 'bg-neutral-700'],
		['', 'bg-neutral-700'],
		[null, 'bg-neutral-700']
	])('%j on %s', (value, fill) => {
		const { container } = render(SourceQualityBadge, { value });
		const badge = container.querySelector('span')!;
		expect(badge.textContent).toBe(value ?? '');
		expect(classes(badge)).toEqual(expect.arrayContaining([fill, 'text-white']));
	});
});

describe('EpisodesCell', () => {
	it.each([
		['1-3,5', '1-3,5', false],
		[' 1 ', ' 1 ', false],
		['n/a', 'n/a', false],
		['', 'n/a', true],
		[null, 'n/a', true]
	])('%j shows %j (placeholder: %s)', (episodes, text, placeholder) => {
		const { container } = render(EpisodesCell, { episodes });
		expect(container.textContent).toBe(text);
		const muted = container.querySelector('span.text-muted');
		expect(muted !== null).toBe(placeholder);
		if (muted) expect(classes(muted)).toEqual(expect.arrayContaining(['text-center', 'text-sm']));
	});
});
