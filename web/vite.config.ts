import { sveltekit } from '@sveltejs/kit/vite';
import adapter from '@sveltejs/adapter-static';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vite';

export default defineConfig({
	plugins: [
		tailwindcss(),
		sveltekit({
			// The build output is the front-end directory that the host's asset table is packed from.
			adapter: adapter({ pages: '../build', assets: '../build', fallback: 'index.html', strict: false }),
			files: {
				src: '.',
				routes: 'routes',
				appTemplate: 'app.html',
				assets: 'static'
			}
		})
	],
	test: {
		include: ['**/*.test.ts'],
		exclude: ['node_modules/**', '.svelte-kit/**'],
		environment: 'node'
	}
});
