import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import HeadedPage from '../testing/HeadedPage.svelte';

describe('a page of a header and a content', () => {
	it("has its content as a region named by the header's heading, holding the page's controls, focusable by script only", () => {
		render(HeadedPage);
		const region = screen.getByRole('region', { name: 'Importer' });
		const heading = screen.getByRole('heading', { level: 1, name: 'Importer' });
		expect(region.getAttribute('aria-labelledby')).toBe(heading.id);
		expect(region.contains(heading)).toBe(false);
		expect(region.contains(screen.getByRole('button', { name: 'Starten' }))).toBe(true);
		expect([region.tagName, region.getAttribute('tabindex'), region.hasAttribute('data-kzv-page-focus')]).toEqual([
			'SECTION',
			'-1',
			true
		]);
		expect(region.classList.contains('extra')).toBe(true);
	});

	it('without a page heading provided has a plain content, no region and no focus target', () => {
		const { container } = render(HeadedPage, { provided: false });
		expect(screen.queryByRole('region')).toBeNull();
		expect(screen.getByRole('heading', { level: 1 }).hasAttribute('id')).toBe(false);
		expect(container.querySelector('[tabindex], [data-kzv-page-focus]')).toBeNull();
	});
});
