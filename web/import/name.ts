// Splitting a person's name into the first and last name of a new person record.

/** Words that start a last name ("von Arnsberg"), compared case-sensitively with whole words. */
export const NAME_PARTICLES: readonly string[] = [
	'von', 'Von', 'van', 'Van', 'de', 'De', 'del', 'Del', 'da', 'Da',
	'di', 'Di', 'la', 'La', 'le', 'Le', 'des', 'Des', 'du', 'Du',
	'zu', 'Zu', 'zum', 'Zum', 'zur', 'Zur', 'of', 'Of', 'ap', 'Ap'
];

const PARTICLES: ReadonlySet<string> = new Set(NAME_PARTICLES);

/**
 * Gives [first name, last name]. The first particle and everything after it form the last name;
 * without a particle the last word is the last name. Runs of blanks count as one, so that no
 * person is created with a doubled or dangling blank in a name.
 */
export function splitPersonName(name: string): [firstName: string, lastName: string] {
	const words = name.trim().split(/ +/);
	const particle = words.findIndex((word) => PARTICLES.has(word));
	const split = particle === -1 ? words.length - 1 : particle;
	return [words.slice(0, split).join(' '), words.slice(split).join(' ')];
}
