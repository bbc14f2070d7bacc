import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import Modal from './Modal.svelte';
import ModalPage from '../testing/ModalPage.svelte';
import { textSnippet } from '../testing/snippets';

describe('Modal loading forms', () => {
	// The bar is a progress bar named by the modal's text, its figure whole and inside 0 to 100.
	it.each([
		['42 shows spinner and a bar at 42 %', 42, true, '42%', '42'],
		['24.6 keeps the unrounded width', 24.6, true, '24.6%', '25'],
		['over 100 is shown as it is', 130, true, '130%', '100'],
		['true shows the spinner without a bar', true, true, null, null],
		['false shows neither', false, false, null, null],
		['0 shows neither', 0, false, null, null]
	] as const)('%s', (_name, loading, spinner, width, valueNow) => {
		const { container } = render(Modal, { loading, children: textSnippet('Inhalt') });
		expect(container.textContent).toContain('Inhalt');
		expect(container.querySelector('[data-zeq-spinner]') !== null).toBe(spinner);
		const bar = container.querySelector<HTMLElement>('[data-zeq-progress-bar]');
		if (width === null) {
			expect(bar).toBeNull();
			expect(container.querySelector('[data-zeq-progress-track]')).toBeNull();
			expect(screen.queryByRole('progressbar')).toBeNull();
		} else {
			expect(bar!.style.width).toBe(width);
			const progress = screen.getByRole('progressbar', { name: 'Inhalt' });
			expect(progress.contains(bar)).toBe(true);
			expect(['aria-valuemin', 'aria-valuemax', 'aria-valuenow'].map((a) => progress.getAttribute(a))).toEqual([
				'0',
				'100',
				valueNow
			]);
		}
	});

	it('moves the bar when the number changes', async () => {
		const { container, rerender } = render(Modal, { loading: 10, children: textSnippet('Inhalt') });
		await rerender({ loading: 55 });
		expect(container.querySelector<HTMLElement>('[data-zeq-progress-bar]')!.style.width).toBe('55%');
		expect(screen.getByRole('progressbar', { name: 'Inhalt' }).getAttribute('aria-valuenow')).toBe('55');
		await rerender({ loading: true });
		expect(container.querySelector('[data-zeq-progress-bar]')).toBeNull();
		expect(screen.queryByRole('progressbar')).toBeNull();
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

describe('Modal focus', () => {
	// The control outside the modal that has the focus as the modal opens, and another one.
	function button(label: string) {
		const b = document.createElement('button');
		b.textContent = label;
		document.body.append(b);
		return b;
	}

	it.each([
		['returns to the opener once the focus was inside', { closable: true }, 'inside', 'opener'],
		['stays with a control outside that took it meanwhile', { closable: true }, 'other', 'other'],
		['is not taken back by a modal with nothing to focus', { loading: true }, 'none', 'none'],
		['returns to the opener from a card that took it', { loading: true, takesFocus: true }, 'stay', 'opener']
	] as const)('%s', async (_name, props, moveTo, expected) => {
		const opener = button('Öffnen');
		const other = button('Anderes');
		opener.focus();
		const { unmount } = render(Modal, { ...props, children: textSnippet('Inhalt') });
		if (moveTo === 'inside') screen.getByRole('button', { name: 'Schließen' }).focus();
		if (moveTo === 'other') other.focus();
		if (moveTo === 'none') opener.blur();
		unmount();
		const focused = { opener, other, none: document.body }[expected];
		expect(document.activeElement).toBe(focused);
		opener.remove();
		other.remove();
	});

	it('is taken by the card of a modal that takes it: a region named by its text, no Tab stop', () => {
		const opener = button('Öffnen');
		opener.focus();
		render(Modal, { loading: 30, takesFocus: true, children: textSnippet('Aktualisiere Datenbank... (30%)') });
		const card = screen.getByRole('region', { name: 'Aktualisiere Datenbank... (30%)' });
		expect(document.activeElement).toBe(card);
		expect(card.getAttribute('tabindex')).toBe('-1');
		expect(card.contains(screen.getByRole('progressbar'))).toBe(true);
		opener.remove();
	});

	it('stays where it is, and the card is no region, for a modal that does not take it', () => {
		const opener = button('Öffnen');
		opener.focus();
		render(Modal, { loading: 30, children: textSnippet('Inhalt') });
		expect(document.activeElement).toBe(opener);
		expect(screen.queryByRole('region')).toBeNull();
		expect(document.querySelector('[data-zeq-modal] [tabindex]')).toBeNull();
		opener.remove();
	});

	it('leaves the focus alone when the opener has left the page', () => {
		const opener = button('Öffnen');
		opener.focus();
		const { unmount } = render(Modal, { closable: true, children: textSnippet('Inhalt') });
		screen.getByRole('button', { name: 'Schließen' }).focus();
		opener.remove();
		unmount();
		expect(document.activeElement).toBe(document.body);
	});
});

describe('Modal and the page behind it', () => {
	// Which of the page's controls lie in an inert subtree, by their text.
	function inertControls() {
		return [...document.querySelectorAll('button')]
			.filter((b) => b.closest('[inert]') !== null)
			.map((b) => b.textContent?.trim() || b.getAttribute('aria-label'));
	}

	it('makes everything but itself and the title bar inert, and gives it all back', async () => {
		const { rerender } = render(ModalPage, {});
		expect(inertControls()).toEqual(['Schon träge']);
		await rerender({ first: true });
		expect(inertControls()).toEqual(['Daneben', 'Dahinter', 'Schon träge']);
		expect(document.querySelector('header')!.closest('[inert]')).toBeNull();
		expect(screen.getByText('Erster').closest('[inert]')).toBeNull();

		// A control drawn behind the modal while it shows is out of reach as well.
		await rerender({ first: true, extra: true });
		await Promise.resolve();
		expect(inertControls()).toEqual(['Daneben', 'Dahinter', 'Neu dahinter', 'Schon träge']);

		await rerender({ first: false, extra: true });
		expect(inertControls()).toEqual(['Schon träge']);
		expect(document.querySelector('[data-inert-before]')!.hasAttribute('inert')).toBe(true);
	});

	it('leaves only the modal opened last live, until it goes', async () => {
		const { rerender } = render(ModalPage, {});
		await rerender({ first: true });
		await rerender({ first: true, second: true });
		expect(screen.getByText('Erster').closest('[inert]')).not.toBeNull();
		expect(screen.getByText('Zweiter').closest('[inert]')).toBeNull();
		expect(inertControls()).toEqual(['Daneben', 'Dahinter', 'Schließen', 'Schon träge']);

		await rerender({ first: true, second: false });
		expect(screen.getByText('Erster').closest('[inert]')).toBeNull();
		expect(inertControls()).toEqual(['Daneben', 'Dahinter', 'Schon träge']);
		await rerender({ first: false, second: false });
		expect(inertControls()).toEqual(['Schon träge']);
	});

	it('gives the focus back to the opener once it held it, though it left the modal before it went', async () => {
		const { rerender } = render(ModalPage, {});
		const opener = screen.getByRole('button', { name: 'Dahinter' });
		opener.focus();
		await rerender({ first: true });
		screen.getByRole('button', { name: 'Schließen' }).focus();
		// The focused control goes, as a modal's content changes, and the focus is nowhere.
		screen.getByRole('button', { name: 'Schließen' }).remove();
		expect(document.activeElement).toBe(document.body);
		await rerender({ first: false });
		expect(document.activeElement).toBe(opener);
		expect(opener.closest('[inert]')).toBeNull();
	});
});
