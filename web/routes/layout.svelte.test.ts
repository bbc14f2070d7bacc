import { describe, expect, it, vi } from 'vitest';
import { render } from '@testing-library/svelte';
import House from 'phosphor-svelte/lib/House';

vi.mock('$app/navigation', () => ({ goto: async () => {}, afterNavigate: () => {} }));
vi.mock('#host-api/window.ts', () => ({ minimize: async () => {}, toggleMaximize: async () => {}, close: async () => {} }));
vi.mock('#host-api/dialog.ts', () => ({ message: async () => {} }));

const { default: LayoutWithIcons } = await import('./testing/LayoutWithIcons.svelte');

// An icon as it is drawn outside any context, for comparison.
function alone(props: Record<string, unknown>) {
	const { container, unmount } = render(House, props);
	const html = container.querySelector('svg')!.outerHTML;
	unmount();
	return html;
}

const withoutHidden = (svg: Element) => {
	const copy = svg.cloneNode(true) as Element;
	copy.removeAttribute('aria-hidden');
	return copy.outerHTML;
};

describe('icons under the root layout', () => {
	it('are hidden from assistive technology, the title bar\'s as well as the page\'s', () => {
		const { container } = render(LayoutWithIcons);
		const icons = [...container.querySelectorAll('svg')].filter((svg) => svg.dataset.icon !== 'named');
		// The title bar's four window buttons and the page's two.
		expect(icons.length).toBe(6);
		expect(icons.map((svg) => svg.getAttribute('aria-hidden'))).toEqual(Array(6).fill('true'));
	});

	it('keep their size, weight, colour and mirroring, the defaults and their own', () => {
		const { container } = render(LayoutWithIcons);
		const icon = (name: string) => container.querySelector(`svg[data-icon="${name}"]`)!;
		expect(withoutHidden(icon('plain'))).toBe(alone({ 'data-icon': 'plain' }));
		expect(withoutHidden(icon('own'))).toBe(
			alone({ 'data-icon': 'own', size: 24, weight: 'bold', color: 'red', mirrored: true })
		);
		expect([icon('plain').getAttribute('width'), icon('plain').getAttribute('fill')]).toEqual(['1em', 'currentColor']);
		expect(icon('own').getAttribute('transform')).toBe('scale(-1, 1)');
	});

	it('that name themselves are not hidden', () => {
		const { container } = render(LayoutWithIcons);
		const named = container.querySelector('svg[data-icon="named"]')!;
		expect(named.getAttribute('aria-hidden')).toBeNull();
		expect(named.getAttribute('aria-label')).toBe('Startseite');
	});
});
