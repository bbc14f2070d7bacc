// Test help: a document held the way the page holds it, so that changes made in place show.

export function reactive<T extends object>(value: T): T {
	const box = $state({ value });
	return box.value;
}
