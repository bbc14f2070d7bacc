import { describe, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { textSnippet } from '#kit/testing/snippets.ts';
import ContinueCard from './ContinueCard.svelte';

function card() {
	render(ContinueCard, {
		heading: 'Update verfügbar',
		confirmLabel: 'Ich möchte trotzdem fortfahren.',
		children: textSnippet('Hinweis', 'p'),
		primary: textSnippet('Eigener Knopf', 'a')
	});
	return screen.getByRole('link', { name: 'Trotzdem fortfahren' });
}

// A click on the link that nothing prevents would follow it.
const followed = (link: HTMLElement) => fireEvent.click(link);

describe('"Trotzdem fortfahren"', () => {
	it('is held back until the box is ticked, and again once it is unticked', async () => {
		const link = card();
		expect(link.getAttribute('href')).toBe('/?skipUpdateCheck=1');
		const states: [string | null, string | null, boolean][] = [];
		for (let i = 0; i < 3; i++) {
			states.push([link.getAttribute('aria-disabled'), link.getAttribute('tabindex'), await followed(link)]);
			await fireEvent.click(screen.getByRole('checkbox'));
		}
		expect(states).toEqual([
			['true', '-1', false],
			['false', null, true],
			['true', '-1', false]
		]);
	});
});

describe('the card', () => {
	it('is a region named by its heading, focusable by script only, holding the confirmation box', () => {
		card();
		const region = screen.getByRole('region', { name: 'Update verfügbar' });
		expect(region.getAttribute('tabindex')).toBe('-1');
		expect(region.hasAttribute('data-kzv-page-focus')).toBe(true);
		expect(region.contains(screen.getByRole('checkbox'))).toBe(true);
	});
});
