// Query strings for the content server: bracketed nested keys (`a[b]`, `a[0]`) and RFC 3986
// percent-encoding of keys and values. qs produces exactly these bytes with the options below.
import qs from 'qs';

/** A value a query member may hold; `undefined` members are left out. */
export type QueryValue =
	| string
	| number
	| boolean
	| Date
	| null
	| undefined
	| QueryValue[]
	| { [key: string]: QueryValue };

export type Query = { [key: string]: QueryValue };

const OPTIONS: qs.IStringifyOptions<qs.BooleanOptional> = {
	format: 'RFC3986',
	arrayFormat: 'indices',
	encode: true,
	encodeValuesOnly: false,
	allowDots: false,
	skipNulls: false,
	strictNullHandling: false,
	allowEmptyArrays: false,
	serializeDate: (date) => date.toISOString()
};

/** The encoded pairs joined by "&", without a leading "?". */
export function encodeQuery(query: Query): string {
	return qs.stringify(query, OPTIONS);
}
