import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import Notice from './Notice.svelte';
import { textSnippet } from '../testing/snippets';

function textBlock(container: HTMLElement) {
	// The block that holds the heading and the text.
	const heading = container.querySelector('strong');
	return heading?.parentElement ?? null;
}

describe('Notice layout', () => {
	it.each([
		['md with heading stands side by side', { heading: 'Fehler', size: 'md' }, false],
		['md with heading and forceLinebreak stacks', { heading: 'Fehler', forceLinebreak: true }, true],
		['sm with heading stacks without forceLinebreak', { heading: 'Hinweis', size: 'sm' }, true]
	] as const)('%s', (_name, props, stacked) => {
		const { container } = render(Notice, { ...props, text: 'Etwas ist passiert.' });
		const block = textBlock(container)!;
		expect(block).not.toBeNull();
		expect(block.classList.contains('flex-col')).toBe(stacked);
		expect(block.classList.contains('flex-row')).toBe(!stacked);
		expect(block.textContent).toContain('Etwas ist passiert.');
	});

	it('limits a small notice to 24 rem and merges the caller class last', () => {
		render(Notice, { size: 'sm', text: 'x', class: 'my-0 max-w-none' });
		const box = screen.getByRole('status');
		expect(box.className).toContain('my-0');
		expect(box.className).not.toContain('my-2');
		expect(box.className).not.toContain('max-w-96');
	});

	it('is a polite atomic live region', () => {
		render(Notice, { text: 'x' });
		const box = screen.getByRole('status');
		expect(box.getAttribute('aria-live')).toBe('polite');
		expect(box.getAttribute('aria-atomic')).toBe('true');
	});

	it('shows children in place of text, and the buttons row', () => {
		const { container } = render(Notice, {
			text: 'nicht gezeigt',
			children: textSnippet('Kind'),
			buttons: textSnippet('Knopf', 'button')
		});
		expect(container.textContent).toContain('Kind');
		expect(container.textContent).not.toContain('nicht gezeigt');
		expect(screen.getByRole('button', { name: 'Knopf' })).toBeTruthy();
	});

	it.each([
		['info', 'bg-primary', 'text-primary'],
		['warning', 'bg-amber-500', 'text-amber-500'],
		['error', 'bg-red-500', 'text-red-500'],
		['success', 'bg-green-500', 'text-green-500']
	])('variant %s draws its bar and icon in its colour', (variant, bar, icon) => {
		const { container } = render(Notice, { variant, text: 'x' });
		expect(container.querySelector('[data-zeq-notice-bar]')!.classList.contains(bar)).toBe(true);
		const svg = container.querySelector('svg')!;
		expect(svg.getAttribute('class')).toContain(icon);
	});

	it('draws an unknown variant without bar and icon', () => {
		const { container } = render(Notice, { variant: 'danger', text: 'x' });
		expect(container.querySelector('[data-zeq-notice-bar]')).toBeNull();
		expect(container.querySelector('svg')).toBeNull();
		expect(screen.getByRole('status').textContent).toContain('x');
	});
});

describe('Notice closing', () => {
	beforeEach(() => localStorage.clear());
	afterEach(() => vi.unstubAllGlobals());

	it('has no close button unless closable', () => {
		render(Notice, { text: 'x' });
		expect(screen.queryByRole('button', { name: 'Hinweis schließen' })).toBeNull();
	});

	it('hides, then stores, then calls onclose', async () => {
		const seen: { inPage: boolean; stored: string | null }[] = [];
		render(Notice, {
			closable: true,
			persistency: 'intro',
			text: 'x',
			onclose: () =>
				seen.push({
					inPage: screen.queryByRole('status') !== null,
					stored: localStorage.getItem('zeq:notice:intro')
				})
		});
		await fireEvent.click(screen.getByRole('button', { name: 'Hinweis schließen' }));
		expect(seen).toEqual([{ inPage: false, stored: 'closed' }]);
		expect(screen.queryByRole('status')).toBeNull();
	});

	it('stores nothing without persistency', async () => {
		const onclose = vi.fn();
		render(Notice, { closable: true, text: 'x', onclose });
		await fireEvent.click(screen.getByRole('button', { name: 'Hinweis schließen' }));
		expect(onclose).toHaveBeenCalledTimes(1);
		expect(localStorage.length).toBe(0);
		expect(screen.queryByRole('status')).toBeNull();
	});

	it.each([
		['no key shows', undefined, null, true],
		['an empty key shows', '', 'closed', true],
		['a key without entry shows', 'a', null, true],
		['a key stored as closed hides', 'a', 'closed', false],
		['any other stored value shows', 'a', 'open', true]
	])('%s', (_name, persistency, stored, visible) => {
		if (stored !== null) localStorage.setItem('zeq:notice:' + (persistency ?? ''), stored);
		render(Notice, { persistency, text: 'x' });
		expect(screen.queryByRole('status') !== null).toBe(visible);
	});

	it('a later notice with the same key stays hidden after one was closed', async () => {
		const first = render(Notice, { closable: true, persistency: 'k', text: 'eins' });
		await fireEvent.click(screen.getByRole('button', { name: 'Hinweis schließen' }));
		first.unmount();
		render(Notice, { persistency: 'k', text: 'zwei' });
		expect(screen.queryByRole('status')).toBeNull();
	});

	it.each([
		['missing', undefined],
		[
			'throwing',
			new Proxy(
				{},
				{
					get() {
						throw new DOMException('blocked', 'SecurityError');
					}
				}
			)
		]
	])('with persistency and a %s local storage stays hidden', (_name, storage) => {
		vi.stubGlobal('localStorage', storage);
		render(Notice, { persistency: 'k', text: 'x' });
		expect(screen.queryByRole('status')).toBeNull();
	});
});
