import { describe, expect, it } from 'vitest';
import { NAME_PARTICLES, splitPersonName } from './name.ts';

describe('splitPersonName', () => {
	it.each<[string, string, string]>([
		['Karl Otto Brenner', 'Karl Otto', 'Brenner'],
		['Lea von Arnsberg Holt', 'Lea', 'von Arnsberg Holt'],
		['von Halmstein', '', 'von Halmstein'],
		['Nesrin', '', 'Nesrin'],
		['Karl VON Brenner', 'Karl VON', 'Brenner'],
		['', '', ''],
		['   ', '', ''],
		['  Anna Maria Schmidt\t', 'Anna Maria', 'Schmidt'],
		['Maria de la Cruz', 'Maria', 'de la Cruz'],
		['Hans zu Stein van Berg', 'Hans', 'zu Stein van Berg'],
		["Tom Van's Berg", "Tom Van's", 'Berg'],
		['Jörg Müller-Lüdenscheidt', 'Jörg', 'Müller-Lüdenscheidt'],
		['Karl  Brenner', 'Karl', 'Brenner'],
		['Lea  von   Arnsberg', 'Lea', 'von Arnsberg']
	])('splits %j into %j and %j', (name, first, last) => {
		expect(splitPersonName(name)).toEqual([first, last]);
	});

	const particles = [
		'von', 'Von', 'van', 'Van', 'de', 'De', 'del', 'Del', 'da', 'Da', 'di', 'Di', 'la', 'La', 'le',
		'Le', 'des', 'Des', 'du', 'Du', 'zu', 'Zu', 'zum', 'Zum', 'zur', 'Zur', 'of', 'Of', 'ap', 'Ap'
	];

	it('starts the last name at each particle, compared case-sensitively', () => {
		expect([...NAME_PARTICLES].sort()).toEqual([...particles].sort());
		for (const particle of particles) {
			expect(splitPersonName(`Anna ${particle} Berg`), particle).toEqual(['Anna', `${particle} Berg`]);
			const shouted = particle.toUpperCase();
			if (!particles.includes(shouted)) {
				expect(splitPersonName(`Anna ${shouted} Berg`), shouted).toEqual([`Anna ${shouted}`, 'Berg']);
			}
		}
	});
});
