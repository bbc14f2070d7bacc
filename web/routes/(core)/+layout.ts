import { coreLayoutLoad } from '#gate/load.ts';
import type { LayoutLoad } from './$types';

export const load: LayoutLoad = () => coreLayoutLoad();
