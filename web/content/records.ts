// The content server's records as the program reads and writes them. Field names are the
// server's own: camel case for fields, snake case for relation and user fields.

/** The signed-in user, as `/users/me` names it. */
export interface CurrentUser {
	first_name: string;
	/** File id of the user's picture, loaded from `/assets/<id>`. */
	avatar?: string | null;
	role?: { name: string; color: string } | null;
}

/** One name of a person; a person has one or more. */
export interface PersonName {
	firstName: string;
	lastName: string;
	artistName: boolean;
	default: boolean;
	birthName: boolean;
	nickname: boolean;
	realName: boolean;
}

/** A person of the content server (collection `person`). */
export interface PersonItem {
	id: number;
	/** The primary name. */
	name: string;
	names: PersonName[];
	// Relation lists; only their lengths are read.
	namedRoles?: unknown[] | null;
	ensembleRoles?: unknown[] | null;
	crew?: unknown[] | null;
}

/** A media title (collection `media`). */
export interface MediaItem {
	titleDe: string;
	titleOriginal: string;
	titleOriginalRomanized: string;
	/** Milliseconds since the epoch; only ever written. */
	updatedAt?: number;
}

/** A named role (collection `media_person`). Fields without a value are sent as null. */
export interface NamedRoleItem {
	media_id: number;
	person_id: number;
	roleName: string | null;
	originalVoice: string | null;
	sourceQuality: string | null;
	roleType: string | null;
	episodes: string | null;
}

/** An ensemble entry (collection `media_person_1`). */
export interface EnsembleItem {
	media_id: number;
	person_id: number;
	sourceQuality: string | null;
	episodes: string | null;
	additionalInfo: string | null;
}

/** A crew entry (collection `media_person_2`). */
export interface CrewItem {
	media_id: number;
	person_id: number;
	role: string | null;
	sourceQuality: string | null;
	episodes: string | null;
	additionalInfo: string | null;
}
