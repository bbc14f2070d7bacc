/**
 * A fresh element id: "zeq-" and up to seven base-36 digits of a random fraction. Components
 * call it once, when they are created, so an id stays fixed for the life of the component.
 */
export function createElementId(random: () => number = Math.random): string {
	return 'zeq-' + random().toString(36).substring(2, 9);
}
