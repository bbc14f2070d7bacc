import { createRawSnippet } from 'svelte';

/** A snippet that renders one element with the given text, for component tests. */
export function textSnippet(text: string, tag = 'span') {
	return createRawSnippet(() => ({ render: () => `<${tag}>${text}</${tag}>` }));
}
