// The person directory, the linker and the import runner as the front end builds them, put on
// the page's window so that end-to-end tests can drive them against the real host and a
// stand-in content server, without going through the pages that use them.
import { closeAllDatabases, openPeopleDatabase, peopleDatabasePath } from '../../../web/people/database.ts';
import { findPersonByName, searchPeople } from '../../../web/people/lookup.ts';
import { PeopleDatabaseUpdater } from '../../../web/people/updater.ts';
import { autoLinkPeople } from '../../../web/kzv/autolink.ts';
import { loadTsvFile } from '../../../web/kzv/load.ts';
import { KzvImporter } from '../../../web/import/importer.ts';
import Database from '../../../web/host-api/sql.ts';

const api = {
	PeopleDatabaseUpdater,
	peopleDatabasePath,
	openPeopleDatabase,
	closeAllDatabases,
	findPersonByName,
	searchPeople,
	autoLinkPeople,
	loadTsvFile,
	KzvImporter,
	Database
};

declare global {
	interface Window {
		kzvPeople?: typeof api;
	}
}

window.kzvPeople = api;
