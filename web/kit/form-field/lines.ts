/**
 * The element ids of a form field's error line and note line, made from the id of its control,
 * so that the control can be described by them (aria-describedby).
 */
export function fieldLineIds(id: string): { error: string; note: string } {
	return { error: `${id}-error`, note: `${id}-note` };
}
