import { coreLayoutLoad } from '#gate/load.ts';
import { GATE_FAILURE, throwGateFailure } from '#gate/failure.ts';
import type { LayoutLoad } from './$types';

export const load: LayoutLoad = async ({ depends }) => {
	depends(GATE_FAILURE);
	throwGateFailure();
	return coreLayoutLoad();
};
