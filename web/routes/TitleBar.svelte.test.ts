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

describe('TitleBar in a window too narrow for the whole menu', () => {
	// The bar laid out at `bar` px with each label at its measured width (as Chromium draws them
	// at 16 px a rem): a size observer that reports at once, and boxes read from those widths.
	const widths: Record<string, number> = {
		Allgemein: 103.828125,
		Einstellungen: 129.25,
		Weiteres: 97.484375,
		'labelled-fold': 96.90625
	};
	function layOut(bar: number) {
		vi.stubGlobal(
			'ResizeObserver',
			class {
				constructor(private readonly report: () => void) {}
				observe() {
					this.report();
				}
				disconnect() {}
			}
		);
		vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
			const e = this as HTMLElement;
			const width = e.matches('header')
				? bar
				: e.matches('[data-kzv-window-buttons]')
					? 160
					: e.dataset.measure === 'entry'
						? widths[e.textContent!.trim()]
						: e.dataset.measure
							? widths[e.dataset.measure]
							: 0;
			return new DOMRect(0, 0, width, 40);
		});
	}
	const topEntries = () => [...nav().querySelectorAll(':scope > div > button')].map((b) => b.textContent!.trim());
	const groups = () =>
		[...document.querySelectorAll('[data-kzv-menu-dropdown] [role="group"]')].map((g) => [
			document.getElementById(g.getAttribute('aria-labelledby')!)?.textContent!.trim(),
			[...g.querySelectorAll('button')].map((b) => b.textContent!.trim())
		]);

	beforeEach(() => {
		goto.mockClear();
		return () => {
			vi.unstubAllGlobals();
			vi.restoreAllMocks();
		};
	});

	it.each([
		[800, ['Allgemein', 'Einstellungen', 'Weiteres'], null],
		[522.2, ['Allgemein', 'Einstellungen', 'Menü'], 'labelled'],
		[400, ['Allgemein', 'Menü'], 'labelled'],
		[300, ['Menü'], 'labelled'],
		[220, ['Menü'], 'icon']
	])('at %i px the bar shows %j', (bar, entries, fold) => {
		layOut(bar);
		render(TitleBar);
		expect(topEntries()).toEqual(entries);
		expect(document.querySelector('[data-kzv-menu-fold]')?.getAttribute('data-kzv-menu-fold') ?? null).toBe(fold);
		// The four window buttons stay, whatever folds.
		expect(document.querySelectorAll('[data-kzv-window-button]')).toHaveLength(4);
	});

	it('the folding entry holds each folded entry\'s items under its label, and follows the menu rules', async () => {
		layOut(400);
		render(TitleBar);
		const fold = screen.getByRole('button', { name: 'Menü' });
		expect(fold.getAttribute('aria-expanded')).toBe('false');
		await fireEvent.click(fold);
		expect(fold.getAttribute('aria-expanded')).toBe('true');
		expect(groups()).toEqual([
			['Einstellungen', ['Konto-Einstellungen']],
			['Weiteres', ['Über VeltraneDB Kelvaro']]
		]);
		expect(screen.getByRole('group', { name: 'Weiteres' })).toBeTruthy();
		// Hover moves the open drop-down between the bar's entries, the folding one among them.
		await fireEvent.mouseEnter(top('Allgemein'));
		expect(dropdownItems()).toEqual(['Datenbank aktualisieren', 'Ausloggen']);
		await fireEvent.mouseEnter(fold);
		expect(dropdownItems()).toEqual(['Konto-Einstellungen', 'Über VeltraneDB Kelvaro']);
		await fireEvent.click(fold);
		expect(dropdownItems()).toEqual([]);
		await fireEvent.click(fold);
		await fireEvent.mouseLeave(nav());
		expect(dropdownItems()).toEqual([]);
	});

	it('with everything folded, "Ausloggen" in the folding entry goes to /logout and closes', async () => {
		layOut(220);
		render(TitleBar);
		await fireEvent.click(screen.getByRole('button', { name: 'Menü' }));
		expect(groups().map(([label]) => label)).toEqual(['Allgemein', 'Einstellungen', 'Weiteres']);
		await fireEvent.click(screen.getByRole('button', { name: 'Ausloggen' }));
		expect(goto).toHaveBeenCalledWith('/logout');
		expect(dropdownItems()).toEqual([]);
	});
});
