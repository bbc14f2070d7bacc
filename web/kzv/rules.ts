// House rules for single cells of a cast list: episode lists, role names and original voices.
// Each rule is a pure function of one text and never fails.

export type CheckLevel = 'error' | 'warn';

export type CheckResult = { passed: true } | { passed: false; level: CheckLevel; message: string };

const PASSED: CheckResult = Object.freeze({ passed: true });

function failed(level: CheckLevel, message: string): CheckResult {
	return { passed: false, level, message };
}

/**
 * Role-name modifiers: each pair is the form that must not stand and the form to use instead,
 * in the order that decides which message a name with several faults gets.
 */
export const ROLE_NAME_MODIFIERS: readonly (readonly [wrong: string, right: string])[] = [
	['Jung', 'jung'],
	['Alt', 'alt'],
	['Jugendlich', 'jugendlich'],
	['Älter', 'älter'],
	['Jünger', 'jünger'],
	['Weiblich', 'weiblich'],
	['Männlich', 'männlich'],
	['kind', 'Kind'],
	['erwachsener', 'Erwachsener'],
	['erwachsene', 'Erwachsene'],
	['senior', 'Senior'],
	['seniorin', 'Seniorin'],
	['jugendlicher', 'Jugendlicher'],
	['jugendliche', 'Jugendliche'],
	['Teenager', 'Jugendlicher'],
	['Teenagerin', 'Jugendliche']
];

const MAX_ROLE_NAME_LENGTH = 100;

// ECMAScript's trim removes exactly the whitespace these rules mean: blank, tab, line feed,
// carriage return, vertical tab, form feed, U+FEFF, U+2028, U+2029 and every Unicode space
// separator. Lengths are in UTF-16 code units, as String.length counts them.
function trimWhitespace(text: string): string {
	return text.trim();
}

const SEASON_START = /^s[0-9]/;
const SEASON_SEGMENT = /^s[0-9]+(?::([\s\S]*))?$/;
const NUMBER_ITEM = /^[0-9]+$/;
const RANGE_ITEM = /^([0-9]+)-([0-9]+)$/;

// Items are read as arbitrary-precision integers, so an item of any length is compared exactly
// and never overflows.
function itemListIsValid(items: string): boolean {
	let last: bigint | null = null;
	let run = 1;
	for (const item of items.split(',')) {
		if (NUMBER_ITEM.test(item)) {
			const n = BigInt(item);
			if (last !== null && n <= last) return false;
			if (last !== null && n === last + 1n) {
				run += 1;
				if (run >= 3) return false;
			} else {
				run = 1;
			}
			last = n;
			continue;
		}
		const range = RANGE_ITEM.exec(item);
		if (range === null) return false;
		const m = BigInt(range[1]);
		const u = BigInt(range[2]);
		if (u <= m) return false;
		if (last !== null && m <= last) return false;
		if (u - m < 2n) return false;
		last = u;
		run = 1;
	}
	return true;
}

/** Whether an episodes text follows the house rules for episode lists. */
export function isValidEpisodes(episodes: string | null | undefined): boolean {
	if (episodes === null || episodes === undefined || episodes === '') return true;
	const segments = episodes.split(';');
	const seasonCount = segments.filter((segment) => SEASON_START.test(segment)).length;
	if (seasonCount !== 0 && seasonCount !== segments.length) return false;
	for (const segment of segments) {
		const season = SEASON_SEGMENT.exec(segment);
		const items = season !== null ? (season[1] ?? '') : segment;
		if (segment.includes(':') && items === '') return false;
		if (items === '') continue;
		if (!itemListIsValid(items)) return false;
	}
	return true;
}

// A "/" passes only with a blank directly on both sides; the ends of the text count as missing.
function hasUnspacedSlash(text: string): boolean {
	for (let i = 0; i < text.length; i++) {
		if (text[i] === '/' && (text[i - 1] !== ' ' || text[i + 1] !== ' ')) return true;
	}
	return false;
}

function modifierFault(name: string): CheckResult | null {
	for (const [wrong, right] of ROLE_NAME_MODIFIERS) {
		if (name.includes(`(${wrong})`) || name.includes(`(${right})`)) {
			return failed(
				'error',
				`Der Rollenname "${name}" enthält einen Modifikator der reguläre Klammern verwendet. Bitte verwende stattdessen eckige Klammern: [${right}]`
			);
		}
		if (name.includes(`{${wrong}}`) || name.includes(`{${right}}`)) {
			return failed(
				'error',
				`Der Rollenname "${name}" enthält einen Modifikator der geschweifte Klammern verwendet. Bitte verwende stattdessen eckige Klammern: [${right}]`
			);
		}
		if (name.includes(`[${wrong}]`)) {
			return failed(
				'error',
				`Der Rollenname "${name}" enthält den Modifikator [${wrong}]. Bitte verwende stattdessen [${right}]`
			);
		}
	}
	return null;
}

/** Checks the role name of a named role; the first rule it breaks decides the result. */
export function checkRoleName(name: string): CheckResult {
	const trimmed = trimWhitespace(name);
	if (trimmed === '') return failed('error', 'Ein Rollenname ist leer');
	if (trimmed.length > MAX_ROLE_NAME_LENGTH) {
		return failed('error', `Der Rollenname "${name}" ist zu lang (max. 100 Zeichen)`);
	}
	if (name.startsWith(' ')) return failed('error', `Der Rollenname "${name}" beginnt mit einem Leerzeichen`);
	if (name.endsWith(' ')) return failed('error', `Der Rollenname "${name}" endet mit einem Leerzeichen`);
	if (name.includes('  ')) return failed('error', `Der Rollenname "${name}" enthält doppelte Leerzeichen`);
	if (name.includes('"')) {
		return failed('error', `Der Rollenname "${name}" enthält falsche Anführungszeichen`);
	}
	if (hasUnspacedSlash(name)) {
		return failed(
			'warn',
			`Im Rollennamen "${name}" wird ein Schrägstrich verwendet, bei dem entweder davor oder danach ein Leerzeichen fehlt. Das ist nur erlaubt, wenn es aktiv Teil der Rollenbezeichnung ist. Bei einem Schrägstrich der genutzt wird, um mehrere Bezeichnungen zu nennen müssen immer Leerzeichen gesetzt sein.`
		);
	}
	return modifierFault(name) ?? PASSED;
}

/** Checks the original voice of a named role; an empty text passes. */
export function checkOriginalVoice(voice: string): CheckResult {
	if (voice.startsWith(' ')) return failed('error', `Die Originalstimme "${voice}" beginnt mit einem Leerzeichen`);
	if (voice.endsWith(' ')) return failed('error', `Die Originalstimme "${voice}" endet mit einem Leerzeichen`);
	if (voice.includes('  ')) return failed('error', `Die Originalstimme "${voice}" enthält doppelte Leerzeichen`);
	if (voice.includes('"')) {
		return failed('error', `Die Originalstimme "${voice}" enthält falsche Anführungszeichen`);
	}
	return PASSED;
}
