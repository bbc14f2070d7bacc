import { getVersion } from '#host-api/app.ts';
import { fetchVersionText } from '#gate/version.ts';
import type { PageLoad } from './$types';

// A release server that gives no answer fails the load, and the router's error page shows.
export const load: PageLoad = async () => {
	const currentVersion = await fetchVersionText();
	const localVersion = await getVersion();
	return { currentVersion, localVersion };
};
