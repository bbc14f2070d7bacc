// The front end runs only inside the host's web view: no server rendering, no prerendering.
export const ssr = false;
export const prerender = false;
