// The lines under a field that say something about it (its error, its note) carry ids made from
// the field's own, so that the field can name them as its description: a screen reader then
// reads them whenever the field takes the focus, not only when a line appears.

/** The element id of a field's error line. */
export const errorLineId = (id: string): string => `${id}-error`;

/** The element id of a field's note line. */
export const noteLineId = (id: string): string => `${id}-note`;

/**
 * The field's `aria-describedby`: its error line, then its note line (each only when shown),
 * then whatever description the caller gave; absent when there is none.
 */
export function describedBy(
	id: string,
	lines: { error?: string; note?: string },
	own?: string | null
): string | undefined {
	const ids = [lines.error ? errorLineId(id) : '', lines.note ? noteLineId(id) : '', own ?? ''];
	const joined = ids.filter((part) => part.trim() !== '').join(' ');
	return joined === '' ? undefined : joined;
}
