import { getContext, setContext } from 'svelte';
import { createElementId } from '../utils/id';

// A page built of a PageHeader and a PageContent has its heading in the one and its controls in
// the other. The content is a region named by that heading: the page's focus lands there (see the
// root layout), so that a screen reader says the page's name, and Tab goes on to the page's
// first control. The two are siblings, so the heading's id comes from a component around both.

/** Context key under which the id of the page heading travels down the component tree. */
const PAGE_HEADING_KEY = 'zeq:page-heading';

/** Gives the pages inside the calling component the id that their header's heading carries. */
export function providePageHeading(): void {
	setContext(PAGE_HEADING_KEY, createElementId());
}

/** The id of the page heading at the calling component's place; none where none was provided. */
export function pageHeadingId(): string | undefined {
	return getContext<string | undefined>(PAGE_HEADING_KEY);
}
