// The main area's layout load: the application folders made sure of, then both settings files
// read, one after the other. A failure here shows the router's error page instead of the gate.
import { ensureAppDirs, loadAuth, loadConfig, type CoreLayoutData } from '#signin/settings.ts';

export async function coreLayoutLoad(): Promise<CoreLayoutData> {
	await ensureAppDirs();
	const config = await loadConfig();
	const auth = await loadAuth();
	return { config, auth };
}
