import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';

const calls: string[] = [];
const goto = vi.fn(async (_url: string) => {});
let failing = false;
const record = (name: string) => async (...args: unknown[]) => {
	calls.push(args.length ? `${name} ${JSON.stringify(args)}` : name);
	if (failing) throw 'window not found';
};
vi.mock('$app/navigation', () => ({ goto: (url: string) => goto(url) }));
vi.mock('#host-api/window.ts', () => ({
	minimize: record('minimize'),
	toggleMaximize: record('toggleMaximize'),
	close: record('close')
}));
vi.mock('#host-api/dialog.ts', () => ({ message: record('message') }));

const { default: TitleBar } = await import('./TitleBar.svelte');

const top = (label: string) => screen.getByRole('button', { name: label });
const dropdownItems = () =>
	[...document.querySelectorAll('[data-kzv-menu-dropdown] button')].map((b) => b.textContent!.trim());
const nav = () => screen.getByRole('navigation');

describe('TitleBar menu', () => {
	beforeEach(() => {
		goto.mockClear();
		render(TitleBar);
	});

	it('opens on a click and shows the entry items', async () => {
		expect(dropdownItems()).toEqual([]);
		await fireEvent.click(top('Allgemein'));
		expect(dropdownItems()).toEqual(['Datenbank aktualisieren', 'Ausloggen']);
	});

	it('hovering another entry while open switches; clicking it then closes', async () => {
		await fireEvent.click(top('Allgemein'));
		await fireEvent.mouseEnter(top('Weiteres'));
		expect(dropdownItems()).toEqual(['Über VeltraneDB Kelvaro']);
		await fireEvent.click(top('Weiteres'));
		expect(dropdownItems()).toEqual([]);
	});

	it('hovering with nothing open opens nothing', async () => {
		await fireEvent.mouseEnter(top('Einstellungen'));
		expect(dropdownItems()).toEqual([]);
	});

	it('leaving the bar closes the drop-down', async () => {
		await fireEvent.click(top('Einstellungen'));
		expect(dropdownItems()).toEqual(['Konto-Einstellungen']);
		await fireEvent.mouseLeave(nav());
		expect(dropdownItems()).toEqual([]);
	});

	it('an item without a target only closes', async () => {
		await fireEvent.click(top('Einstellungen'));
		await fireEvent.click(screen.getByRole('button', { name: 'Konto-Einstellungen' }));
		expect(dropdownItems()).toEqual([]);
		expect(goto).not.toHaveBeenCalled();
	});

	it('"Ausloggen" goes to /logout and closes', async () => {
		await fireEvent.click(top('Allgemein'));
		await fireEvent.click(screen.getByRole('button', { name: 'Ausloggen' }));
		expect(goto).toHaveBeenCalledWith('/logout');
		expect(dropdownItems()).toEqual([]);
	});
});

describe('TitleBar window buttons', () => {
	beforeEach(() => {
		calls.length = 0;
		failing = false;
	});

	it.each([
		['cat', 'message ["meow",{"title":"🐱 car","kind":"info"}]'],
		['minimize', 'minimize'],
		['maximize', 'toggleMaximize'],
		['close', 'close']
	])('the %s button calls its command', async (name, call) => {
		const { container } = render(TitleBar);
		await fireEvent.click(container.querySelector(`[data-kzv-window-button="${name}"]`)!);
		expect(calls).toEqual([call]);
	});

	it('a failing command shows nothing and leaves no unhandled rejection', async () => {
		failing = true;
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { container } = render(TitleBar);
		for (const b of container.querySelectorAll('[data-kzv-window-button]')) await fireEvent.click(b);
		await new Promise((r) => setTimeout(r, 0));
		expect(calls).toHaveLength(4);
		expect(errors).not.toHaveBeenCalled();
		errors.mockRestore();
	});

	it('has a drag strip with the empty marker and a name overlay that lets the pointer through', () => {
		const { container } = render(TitleBar);
		const strip = container.querySelector('[data-kzv-drag-region]')!;
		expect(strip.getAttribute('data-kzv-drag-region')).toBe('');
		const name = screen.getByText('VeltraneDB Kelvaro');
		expect(name.tagName).toBe('P');
		expect(name.className).toContain('pointer-events-none');
	});
});
