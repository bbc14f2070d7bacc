import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import Card from './Card.svelte';
import { textSnippet } from '../testing/snippets';

describe('Card', () => {
	it('shows a level-two heading with its id and the accent bar above the content', () => {
		const { container } = render(Card, { heading: 'Einloggen', headingId: 'login-h', text: 'Inhalt' });
		const heading = screen.getByRole('heading', { level: 2, name: 'Einloggen' });
		expect(heading.id).toBe('login-h');
		expect(heading.nextElementSibling!.className).toContain('bg-primary');
		expect(container.textContent).toContain('Inhalt');
	});

	it.each([
		['children win over text', { text: 'Text', children: textSnippet('Kind') }, 'Kind'],
		['text without children', { text: 'Text' }, 'Text'],
		['nothing without either', {}, '']
	])('%s', (_name, props, shown) => {
		const { container } = render(Card, { id: 'c', ...props });
		expect(container.querySelector('#c')!.textContent!.trim()).toBe(shown);
	});

	it('drops its inner spacing without padding and merges both caller classes last', () => {
		const { container } = render(Card, {
			id: 'c',
			padding: false,
			heading: 'H',
			class: 'rounded-none',
			innerClass: 'p-8',
			text: 'x'
		});
		const outer = container.querySelector('#c')!;
		expect(outer.className).toContain('rounded-none');
		expect(outer.className).not.toContain('rounded-lg');
		const [headingBlock, content] = [...outer.children];
		expect(headingBlock.className).not.toContain('px-4');
		expect(content.className).toBe('p-8');
	});
});
