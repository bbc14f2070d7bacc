import { getContext, setContext } from 'svelte';

/** Context key under which the nesting level travels down the component tree. */
export const NESTING_LEVEL_KEY = 'zeq:level';

/** The nesting level at the calling component's place; 0 where no ancestor set one. */
export function getNestingLevel(): number {
	const level = getContext<number | undefined>(NESTING_LEVEL_KEY);
	return typeof level === 'number' ? level : 0;
}

/** Sets the nesting level for everything inside the calling component. */
export function setNestingLevel(level: number): void {
	setContext(NESTING_LEVEL_KEY, level);
}

/** Background classes of a box at the given nesting level, for both colour schemes. */
export function levelBackground(level: number): string {
	if (level <= 0) return 'bg-white dark:bg-dark-900';
	if (level === 1) return 'bg-gray-100 dark:bg-dark-800';
	return 'bg-gray-200 dark:bg-dark-700';
}
