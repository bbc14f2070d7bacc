// Where the focus goes when a page has changed: onto the new page itself, so that a screen
// reader says which page it is, rather than on nothing (the control that led there is gone with
// the old page, and the focus would fall to the document).
//
// The target is what the page marks with `data-kzv-page-focus`: a region that holds the page's
// content and is named by its heading (a screen reader says a focused heading not at all, but
// a focused region with its name and description). The pages of a header and a content get it
// from the kit's PageContent, the others mark their own. A page that marks none (the router's
// error page) falls back to its first level-one heading, else its first level-two heading. The
// target is focusable by script only (tabindex -1): it never becomes a Tab stop, and Tab goes on
// from it to the page's first control after it. A page that has put the focus somewhere of its
// own (the login page on its key field) keeps it there.

/** The element that holds the routed pages (the root layout's content area). */
export const PAGE_AREA = '[data-kzv-page-area]';

/** The element of `area` that stands for its page, or none while it has none (a modal only). */
export function pageTarget(area: ParentNode): HTMLElement | null {
	return (
		area.querySelector<HTMLElement>('[data-kzv-page-focus]') ??
		area.querySelector<HTMLElement>('h1') ??
		area.querySelector<HTMLElement>('h2')
	);
}

/**
 * Moves the focus onto the page shown in the page area, unless the focus already stands on a
 * control of that page. Answers whether the focus is on the page now.
 */
export function focusPage(doc: Document = document): boolean {
	const area = doc.querySelector<HTMLElement>(PAGE_AREA);
	if (!area) return false;
	const active = doc.activeElement;
	if (active && active !== doc.body && area.contains(active)) return true;
	const target = pageTarget(area);
	if (!target) return false;
	if (!target.hasAttribute('tabindex')) target.tabIndex = -1;
	target.focus({ preventScroll: true });
	return doc.activeElement === target;
}

/**
 * Whether the focus stands on a page itself (where `focusPage` put it) rather than on a control:
 * a view that replaces the page's content may then move it on to what it shows.
 */
export function focusIsOnPage(doc: Document = document): boolean {
	return doc.activeElement?.matches('[data-kzv-page-focus]') ?? false;
}
