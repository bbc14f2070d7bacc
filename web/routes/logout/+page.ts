import { signOut } from '#signin/login.ts';
import type { PageLoad } from './$types';

// Signs out before the page shows; a failure shows the router's error page instead.
export const load: PageLoad = async () => {
	await signOut();
};
