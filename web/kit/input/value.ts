/** What a field's value is for its type: a number (or null when empty) for number and range. */
export type InputValue = string | number | null;

/** Types whose value is a number rather than the field's text. */
export function isNumericType(type: unknown): boolean {
	return type === 'number' || type === 'range';
}

/** The value that the field's text stands for. */
export function valueFromText(type: unknown, text: string): InputValue {
	if (!isNumericType(type)) return text;
	if (text === '') return null;
	const n = Number(text);
	return Number.isNaN(n) ? null : n;
}

/** The text that shows a value. */
export function textFromValue(value: InputValue | undefined): string {
	return value === null || value === undefined ? '' : String(value);
}

/**
 * Whether the field must be given a new text to show `value`. A numeric field keeps its text
 * while it stands for the same number, so "0.50" is not cut to "0.5" during typing.
 */
export function needsNewText(type: unknown, text: string, value: InputValue | undefined): boolean {
	if (isNumericType(type)) return valueFromText(type, text) !== (value ?? null);
	return text !== textFromValue(value);
}

/**
 * Where the caret goes when a focused field's text is replaced: where it was, or at the end
 * when it was at the end and the text grew.
 */
export function caretAfterReplace(oldText: string, newText: string, caret: number): number {
	if (caret >= oldText.length && newText.length > oldText.length) return newText.length;
	return Math.min(caret, newText.length);
}
