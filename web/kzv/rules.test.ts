import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { checkOriginalVoice, checkRoleName, isValidEpisodes, ROLE_NAME_MODIFIERS, type CheckResult } from './rules.ts';

describe('isValidEpisodes', () => {
	it.each([
		[''],
		['1'],
		['1,2'],
		['1,3,5'],
		['01,02'],
		['1-3'],
		['1-3,5'],
		['1-3,4'],
		['1-3,5,6'],
		['1,2,4,5'],
		['1,2-4'],
		['5-7,9-11'],
		['10-12,13'],
		['1-3,4,6,7'],
		['s1'],
		['s1;s2'],
		['s1:1-3;s2:2,4'],
		['s2:5;s1:1'],
		['s1:1,2;s1:1,2'],
		['1,2;1,2'],
		['1;'],
		[';'],
		['s10:1-3,5'],
		['007,8'],
		// Beyond 2^53 two consecutive numbers stay two distinct numbers.
		['9007199254740992,9007199254740993'],
		['18446744073709551616,18446744073709551618']
	])('accepts %j', (episodes) => {
		expect(isValidEpisodes(episodes)).toBe(true);
	});

	it.each([[null], [undefined]])('accepts an absent list (%s)', (episodes) => {
		expect(isValidEpisodes(episodes)).toBe(true);
	});

	it.each([
		['1,2,3'],
		['1-3,4,5'],
		['1-2'],
		['3-1'],
		['3-3'],
		['2,1'],
		['1,1'],
		['1-3,2'],
		['1-3,3'],
		['1, 2'],
		['1 '],
		[' 1'],
		['1,,2'],
		['1,'],
		[',1'],
		['s1:1;2'],
		['s1:1;'],
		['s1:'],
		['S1:1'],
		['s1x:5'],
		['s1:1:2'],
		['a'],
		['-1'],
		['+1'],
		['1-3-5'],
		['1–3'],
		['1:2'],
		['s:1'],
		['18446744073709551615,18446744073709551616,18446744073709551617'],
		['99999999999999999999999999,99999999999999999999999999']
	])('refuses %j', (episodes) => {
		expect(isValidEpisodes(episodes)).toBe(false);
	});

	it('judges items of any length without failing', () => {
		expect(isValidEpisodes('9'.repeat(5000))).toBe(true);
		expect(isValidEpisodes(`1-${'9'.repeat(5000)},${'9'.repeat(5001)}`)).toBe(true);
		fc.assert(
			fc.property(fc.string({ unit: fc.constantFrom('1', '0', '9', ',', '-', ';', 's', ':', ' ') }), (text) => {
				expect(typeof isValidEpisodes(text)).toBe('boolean');
			})
		);
	});
});

const passed: CheckResult = { passed: true };
const error = (message: string): CheckResult => ({ passed: false, level: 'error', message });
const warn = (message: string): CheckResult => ({ passed: false, level: 'warn', message });

const slashWarning = (name: string) =>
	warn(
		`Im Rollennamen "${name}" wird ein Schrägstrich verwendet, bei dem entweder davor oder danach ein Leerzeichen fehlt. Das ist nur erlaubt, wenn es aktiv Teil der Rollenbezeichnung ist. Bei einem Schrägstrich der genutzt wird, um mehrere Bezeichnungen zu nennen müssen immer Leerzeichen gesetzt sein.`
	);
const roundBrackets = (name: string, right: string) =>
	error(`Der Rollenname "${name}" enthält einen Modifikator der reguläre Klammern verwendet. Bitte verwende stattdessen eckige Klammern: [${right}]`);
const curlyBrackets = (name: string, right: string) =>
	error(`Der Rollenname "${name}" enthält einen Modifikator der geschweifte Klammern verwendet. Bitte verwende stattdessen eckige Klammern: [${right}]`);
const squareModifier = (name: string, wrong: string, right: string) =>
	error(`Der Rollenname "${name}" enthält den Modifikator [${wrong}]. Bitte verwende stattdessen [${right}]`);

const a100 = 'a'.repeat(100);

describe('checkRoleName', () => {
	it.each<[string, string, CheckResult]>([
		['a plain name', 'Anna', passed],
		['an empty name', '', error('Ein Rollenname ist leer')],
		['only blanks', '   ', error('Ein Rollenname ist leer')],
		['only tabs, line breaks and no-break spaces', '\t\n\r\v\f\u00a0', error('Ein Rollenname ist leer')],
		['only other whitespace', '\ufeff\u2028\u2029\u3000\u2003\u202f\u1680', error('Ein Rollenname ist leer')],
		['a zero-width space, which is no whitespace', '\u200b', passed],
		['a next-line character, which is no whitespace', '\u0085', passed],
		['100 characters', a100, passed],
		['101 characters', a100 + 'a', error(`Der Rollenname "${a100}a" ist zu lang (max. 100 Zeichen)`)],
		['100 characters between blanks', ` ${a100} `, error(`Der Rollenname " ${a100} " beginnt mit einem Leerzeichen`)],
		['100 characters after an ideographic space', `\u3000${a100}`, passed],
		['50 emoji, 100 UTF-16 units', '😀'.repeat(50), passed],
		['50 emoji and a letter, 101 UTF-16 units', '😀'.repeat(50) + 'a', error(`Der Rollenname "${'😀'.repeat(50)}a" ist zu lang (max. 100 Zeichen)`)],
		['a leading blank', ' Anna', error('Der Rollenname " Anna" beginnt mit einem Leerzeichen')],
		['a trailing blank', 'Anna ', error('Der Rollenname "Anna " endet mit einem Leerzeichen')],
		['a trailing tab, which is no blank', 'Anna\t', passed],
		['two blanks in a row', 'Anna  Maria', error('Der Rollenname "Anna  Maria" enthält doppelte Leerzeichen')],
		['a straight double quote', 'Der "Boss"', error('Der Rollenname "Der "Boss"" enthält falsche Anführungszeichen')],
		['typographic quotes', 'Der „Boss“', passed],
		['a slash with blanks on both sides', 'Max / Moritz', passed],
		['a slash without blanks', 'Max/Moritz', slashWarning('Max/Moritz')],
		['a slash with a blank only before it', 'Max /Moritz', slashWarning('Max /Moritz')],
		['a slash at the start', '/Max', slashWarning('/Max')],
		['a slash at the end after a blank', 'Max /', slashWarning('Max /')],
		['double blanks and an unspaced slash', 'Max  Moritz/Lena', error('Der Rollenname "Max  Moritz/Lena" enthält doppelte Leerzeichen')],
		['a quote and an unspaced slash', 'Max "M"/Lena', error('Der Rollenname "Max "M"/Lena" enthält falsche Anführungszeichen')],
		['a capitalised adjective in round brackets', 'Anna (Jung)', roundBrackets('Anna (Jung)', 'jung')],
		['the right adjective in round brackets', 'Anna (jung)', roundBrackets('Anna (jung)', 'jung')],
		['an adjective in curly brackets', 'Anna {alt}', curlyBrackets('Anna {alt}', 'alt')],
		['a wrong adjective in curly brackets', 'Anna {Alt}', curlyBrackets('Anna {Alt}', 'alt')],
		['a capitalised adjective in square brackets', 'Anna [Jung]', squareModifier('Anna [Jung]', 'Jung', 'jung')],
		['the right form in square brackets', 'Anna [jung]', passed],
		['blanks inside round brackets', 'Anna ( jung )', passed],
		['Teenager', 'Ben [Teenager]', squareModifier('Ben [Teenager]', 'Teenager', 'Jugendlicher')],
		['Teenagerin, caught by its own pair', 'Anna [Teenagerin]', squareModifier('Anna [Teenagerin]', 'Teenagerin', 'Jugendliche')],
		['Jugendliche in round brackets, by pair 14', 'Lea (Jugendliche)', roundBrackets('Lea (Jugendliche)', 'Jugendliche')],
		['a lower-case noun', 'Kind (kind)', roundBrackets('Kind (kind)', 'Kind')],
		['the noun on its own', 'Kind', passed],
		['an umlaut modifier', 'Opa [Älter]', squareModifier('Opa [Älter]', 'Älter', 'älter')],
		['an earlier pair wins over a later one', 'Anna [Alt] (jung)', roundBrackets('Anna [Alt] (jung)', 'jung')],
		['round brackets win over square ones of the same pair', 'Anna [Jung] (jung)', roundBrackets('Anna [Jung] (jung)', 'jung')],
		['a modifier inside a longer word', 'Anna (Jungfrau)', passed]
	])('%s', (_, name, result) => {
		expect(checkRoleName(name)).toEqual(result);
	});

	it('knows every modifier pair and proposes its form to use', () => {
		const pairs: [string, string][] = [
			['Jung', 'jung'], ['Alt', 'alt'], ['Jugendlich', 'jugendlich'], ['Älter', 'älter'],
			['Jünger', 'jünger'], ['Weiblich', 'weiblich'], ['Männlich', 'männlich'], ['kind', 'Kind'],
			['erwachsener', 'Erwachsener'], ['erwachsene', 'Erwachsene'], ['senior', 'Senior'],
			['seniorin', 'Seniorin'], ['jugendlicher', 'Jugendlicher'], ['jugendliche', 'Jugendliche'],
			['Teenager', 'Jugendlicher'], ['Teenagerin', 'Jugendliche']
		];
		expect(ROLE_NAME_MODIFIERS).toEqual(pairs);
		for (const [wrong, right] of pairs) {
			const name = `Figur [${wrong}]`;
			expect(checkRoleName(name), name).toEqual(squareModifier(name, wrong, right));
			expect(checkRoleName(`Figur [${right}]`)).toEqual(passed);
		}
	});
});

describe('checkOriginalVoice', () => {
	it.each<[string, string, CheckResult]>([
		['an empty voice', '', passed],
		['a plain name', 'Jane Doe', passed],
		['only a blank', ' ', error('Die Originalstimme " " beginnt mit einem Leerzeichen')],
		['a leading blank', ' Jane', error('Die Originalstimme " Jane" beginnt mit einem Leerzeichen')],
		['a trailing blank', 'Jane ', error('Die Originalstimme "Jane " endet mit einem Leerzeichen')],
		['blanks at both ends and inside', ' Jane  Doe ', error('Die Originalstimme " Jane  Doe " beginnt mit einem Leerzeichen')],
		['two blanks in a row', 'Jane  Doe', error('Die Originalstimme "Jane  Doe" enthält doppelte Leerzeichen')],
		['a straight double quote', 'Jane "JD" Doe', error('Die Originalstimme "Jane "JD" Doe" enthält falsche Anführungszeichen')],
		['a trailing blank before a quote check', 'Jane "JD" ', error('Die Originalstimme "Jane "JD" " endet mit einem Leerzeichen')],
		['an unspaced slash, which only role names are judged for', 'Jane/Doe', passed],
		['a long voice, which has no length limit', 'x'.repeat(500), passed]
	])('%s', (_, voice, result) => {
		expect(checkOriginalVoice(voice)).toEqual(result);
	});
});
