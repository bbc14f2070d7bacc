// The router shows its error page for a load that fails, not for a component whose work fails
// later. So a gate step that fails hands its failure to the main area's layout load and has the
// router run that load again; the load throws it, and the error page takes the main area's
// place exactly as for a failing layout load, with the failure going to the error hook.
import { invalidate } from '$app/navigation';

/** What the main area's layout load depends on besides its own calls. */
export const GATE_FAILURE = 'kzv:start-gate-failure';

let held: { error: unknown } | undefined;

/** Shows the router's error page in place of the main area for `error`. */
export function showGateFailure(error: unknown): Promise<void> {
	held = { error };
	// Should another navigation take the rerun's place, the failure is not kept for a later one.
	return invalidate(GATE_FAILURE).finally(() => (held = undefined));
}

/** Throws the failure that the gate handed over, once; does nothing when there is none. */
export function throwGateFailure(): void {
	const failure = held;
	held = undefined;
	if (failure) throw failure.error;
}
