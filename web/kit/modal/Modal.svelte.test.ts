import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import Modal from './Modal.svelte';
import { textSnippet } from '../testing/snippets';

describe('Modal loading forms', () => {
	it.each([
		['42 shows spinner and a bar at 42 %', 42, true, '42%'],
		['24.6 keeps the unrounded width', 24.6, true, '24.6%'],
		['over 100 is shown as it is', 130, true, '130%'],
		['true shows the spinner without a bar', true, true, null],
		['false shows neither', false, false, null],
		['0 shows neither', 0, false, null]
	] as const)('%s', (_name, loading, spinner, width) => {
		const { container } = render(Modal, { loading, children: textSnippet('Inhalt') });
		expect(container.textContent).toContain('Inhalt');
		expect(container.querySelector('[data-zeq-spinner]') !== null).toBe(spinner);
		const bar = container.querySelector<HTMLElement>('[data-zeq-progress-bar]');
		if (width === null) {
			expect(bar).toBeNull();
			expect(container.querySelector('[data-zeq-progress-track]')).toBeNull();
		} else {
			expect(bar!.style.width).toBe(width);
		}
	});

	it('moves the bar when the number changes', async () => {
		const { container, rerender } = render(Modal, { loading: 10 });
		await rerender({ loading: 55 });
		expect(container.querySelector<HTMLElement>('[data-zeq-progress-bar]')!.style.width).toBe('55%');
		await rerender({ loading: true });
		expect(container.querySelector('[data-zeq-progress-bar]')).toBeNull();
	});
});

describe('Modal closing', () => {
	it('has no close button unless closable', () => {
		render(Modal, { children: textSnippet('x') });
		expect(screen.queryByRole('button')).toBeNull();
	});

	it('calls onclose on its close button and stays in the page', async () => {
		const onclose = vi.fn();
		const { container } = render(Modal, { closable: true, onclose, children: textSnippet('x') });
		await fireEvent.click(screen.getByRole('button'));
		expect(onclose).toHaveBeenCalledTimes(1);
		expect(container.querySelector('[data-zeq-modal]')).not.toBeNull();
	});
});
