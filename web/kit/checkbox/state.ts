/** A checkbox's value: true, false, or undefined for the mixed state. */
export type CheckboxValue = boolean | undefined;

/**
 * The value after one click. Two-state: mixed or false becomes true, true becomes false.
 * Three-state: mixed becomes true, true becomes false, false becomes mixed.
 */
export function nextCheckboxValue(value: CheckboxValue, tristate: boolean): CheckboxValue {
	if (value === undefined) return true;
	if (value) return false;
	return tristate ? undefined : true;
}

/** The checkbox state for accessibility. */
export function ariaChecked(value: CheckboxValue): 'true' | 'false' | 'mixed' {
	return value === undefined ? 'mixed' : value ? 'true' : 'false';
}

/** What the hidden form field carries. */
export function formValue(value: CheckboxValue): 'on' | 'off' | 'mixed' {
	return value === undefined ? 'mixed' : value ? 'on' : 'off';
}
