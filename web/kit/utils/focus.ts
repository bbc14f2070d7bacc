/** Classes of the focus ring that the kit's controls declare (see the theme's `focus-ring`). */
export const focusRing = 'focus-ring';

/**
 * The class that draws the theme's ring for keyboard focus inside a control rather than around
 * it: for controls at the window's edge or at the edge of a box that clips its content.
 */
export const focusRingInside = 'focus-ring-inside';

/**
 * Focuses the element as soon as it is shown, as an attachment. The view around it may still be
 * sliding open, so nothing is scrolled to bring it into view.
 */
export function focusWhenShown(element: HTMLElement): void {
	element.focus({ preventScroll: true });
}

/**
 * Whether the focus has been lost: it is on the page itself (the body, or nothing), or on an
 * element that has gone from the page or stands in an inert part of it. The web view moves the
 * focus to the body when the focused element goes or becomes inert (behind a modal, say).
 */
export function focusIsLost(doc: Document = document): boolean {
	const active = doc.activeElement;
	return !active || active === doc.body || !active.isConnected || active.closest('[inert]') !== null;
}

/**
 * Makes a scrolling area that holds only text a Tab stop while its content is taller than it,
 * as an attachment: the web view gives such an area no focus of its own, and without the focus
 * its arrows, Page Up and Page Down, Home and End do nothing. Name the area (`aria-label`).
 * With `byScript`, the area can always be focused by script (tabindex -1) while it is no Tab
 * stop, so that a page may put the focus there.
 */
export function tabStopWhileScrolling(area: HTMLElement, { byScript = false } = {}): () => void {
	const update = () => {
		if (area.scrollHeight > area.clientHeight) area.tabIndex = 0;
		else if (byScript) area.tabIndex = -1;
		else area.removeAttribute('tabindex');
	};
	// The area's own size changes with the window, its content's with what it shows. (A document
	// without layout, as in the component tests, has no size observer and never scrolls.)
	const sizes = typeof ResizeObserver === 'function' ? new ResizeObserver(update) : undefined;
	const watchChildren = () => {
		if (sizes) {
			sizes.disconnect();
			sizes.observe(area);
			for (const child of area.children) sizes.observe(child);
		}
		update();
	};
	const children = new MutationObserver(watchChildren);
	children.observe(area, { childList: true });
	watchChildren();
	return () => {
		sizes?.disconnect();
		children.disconnect();
	};
}
