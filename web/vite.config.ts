import { sveltekit } from '@sveltejs/kit/vite';
import adapter from '@sveltejs/adapter-static';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';
import { svelteTesting } from '@testing-library/svelte/vite';
import { serverOriginDefines } from './content/build-settings.ts';

// The test front end is built into a folder of its own (see the Makefile's web-test).
const frontendOut = process.env.KZV_FRONTEND_OUT || '../build';

export default defineConfig({
	// The content and release server origins, fixed at build time from the environment.
	define: serverOriginDefines(process.env),
	plugins: [
		tailwindcss(),
		sveltekit({
			// The build output is the front-end directory that the host's asset table is packed from.
			adapter: adapter({ pages: frontendOut, assets: frontendOut, fallback: 'index.html', strict: false }),
			files: {
				src: '.',
				routes: 'routes',
				appTemplate: 'app.html',
				assets: 'static'
			}
		})
	],
	test: {
		// Logic tests run in Node; component tests (`*.svelte.test.ts`) in jsdom with Svelte's
		// browser build, so that components mount as they do in the web view.
		projects: [
			{
				extends: true,
				test: {
					name: 'logic',
					include: ['**/*.test.ts'],
					exclude: ['**/*.svelte.test.ts', 'node_modules/**', '.svelte-kit/**'],
					environment: 'node'
				}
			},
			{
				extends: true,
				plugins: [svelteTesting()],
				resolve: { conditions: ['browser'] },
				test: {
					name: 'dom',
					include: ['**/*.svelte.test.ts'],
					exclude: ['node_modules/**', '.svelte-kit/**'],
					environment: 'jsdom'
				}
			}
		]
	}
});
