// The stand-ins as an editor meets them in `make demo` and in the road test: a person directory
// of a few thousand varied names with the cast of the sample list among the first ids, a few
// media records, and the release server announcing the program's own version.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { TEST_KEYS } from '../servers/launch.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

/** The sample cast list; its names partly match the directory. */
export const SAMPLE_TSV = path.resolve(here, '../fixtures/Die Schatzinsel.tsv');
export const SAMPLE_MEDIA_ID = 4712;
export const DEMO_KEY = TEST_KEYS.anna;
export const APP_VERSION = '1.0.0';
export const SEEDED_PERSONS = 3000;

const person = (id, ...names) => ({
  id,
  name: names[0].join(' '),
  names: names.map(([firstName, lastName], i) => ({
    firstName, lastName, artistName: i === 0, default: i === 0, birthName: false, nickname: false, realName: i > 0,
  })),
});

// "Jo Becker" of the sample is nobody's name, so it is linked by hand; "Ole Brandt" is new.
export const CAST = [
  person(2, ['Lena', 'Schäfer']),
  person(3, ['Jonas', 'Brenner']),
  person(4, ['Björn', 'Krämer']),
  person(6, ['Käthe', 'von Arnsberg']),
  person(7, ['Sören', 'Lüdtke']),
  person(9, ['Grete', 'Müller-Lang'], ['Grete', 'Müller']),
  person(11, ['Ömer', 'Yıldız']),
  person(14, ['Maria', 'Lindqvist']),
  person(21, ['Johanna', 'Becker'], ['Hanna', 'Becker']),
  person(23, ['Paul', 'Becker']),
];

export const MEDIA = [
  { id: 4711, titleDe: 'Moby Dick', titleOriginal: 'Moby Dick', titleOriginalRomanized: '' },
  { id: SAMPLE_MEDIA_ID, titleDe: 'Die Schatzinsel', titleOriginal: 'Treasure Island', titleOriginalRomanized: '' },
  { id: 4713, titleDe: 'Die drei Musketiere', titleOriginal: 'Les Trois Mousquetaires', titleOriginalRomanized: '' },
  { id: 4714, titleDe: 'Chihiros Reise ins Zauberland', titleOriginal: '千と千尋の神隠し', titleOriginalRomanized: 'Sen to Chihiro no Kamikakushi' },
];

/** Fills fresh stand-ins (of tests/servers/launch.mjs); answers the number of persons. */
export async function seedDemo({ content, release }, { seeded = SEEDED_PERSONS } = {}) {
  await content.control('POST', 'persons', { persons: CAST });
  const { total } = await content.control('POST', 'persons/seed', { count: seeded });
  await content.control('POST', 'media', { media: MEDIA });
  await release.control('POST', 'version', { text: APP_VERSION });
  return total;
}
