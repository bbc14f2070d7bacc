// Deterministic, realistic German person names for seeded persons.

export const FIRST_NAMES = [
	'Anna', 'Jonas', 'Lea', 'Lukas', 'Marie', 'Felix', 'Sophie', 'Maximilian', 'Laura', 'Tobias',
	'Katharina', 'Jan', 'Julia', 'Florian', 'Hannah', 'Matthias', 'Lena', 'Sebastian', 'Sarah', 'Stefan',
	'Nesrin', 'Jörg', 'Ümit', 'Bärbel', 'Klaus-Dieter', 'Anne-Kathrin', 'Özlem', 'Günther', 'Renate',
	'Dagmar', 'Wolfgang', 'Ingrid', 'Karl Otto', 'Hans-Peter', 'Friederike', 'Mehmet', 'Johanna',
	'Björn', 'Yvonne', 'Tim'
];

export const LAST_NAMES = [
	'Müller', 'Schmidt', 'Schneider', 'Fischer', 'Weber', 'Meyer', 'Wagner', 'Becker', 'Schulz',
	'Hoffmann', 'Schäfer', 'Koch', 'Bauer', 'Richter', 'Klein', 'Wolf', 'Schröder', 'Neumann',
	'Schwarz', 'Zimmermann', 'Braun', 'Krüger', 'Hofmann', 'Hartmann', 'Lange', 'Schmitt', 'Werner',
	'Krause', 'Meier', 'Lehmann', 'Brenner', 'von Arnsberg', 'van der Berg', 'de Vries',
	'zu Halmstein', 'Öztürk', 'Yılmaz', 'Groß', 'Weiß', 'Böhm', 'Jäger', 'Köhler', 'Fuchs',
	'Scholz', 'Möller', 'König', 'Peters', 'Kaya', 'Şahin', 'Friedrich'
];

export interface SeedName {
	firstName: string;
	lastName: string;
	artistName: boolean;
	default: boolean;
	birthName: boolean;
	nickname: boolean;
	realName: boolean;
}

/** The names of the n-th seeded person (n from 0): one default name, and for some a birth name. */
export function seededNames(n: number): SeedName[] {
	// Two coprime strides give a long cycle before a first/last pair repeats.
	const first = FIRST_NAMES[(n * 7) % FIRST_NAMES.length];
	const last = LAST_NAMES[(n * 11 + Math.floor(n / FIRST_NAMES.length)) % LAST_NAMES.length];
	const names: SeedName[] = [
		{ firstName: first, lastName: last, artistName: true, default: true, birthName: false, nickname: false, realName: false }
	];
	if (n % 10 === 3) {
		const birth = LAST_NAMES[(n * 3 + 5) % LAST_NAMES.length];
		names.push({ firstName: first, lastName: birth, artistName: false, default: false, birthName: true, nickname: false, realName: true });
	}
	return names;
}
