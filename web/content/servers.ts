// The origins of the content server and of the release file server, fixed at build time
// (see build-settings.ts and the `define` block of vite.config.ts). Paths are appended to them.

declare const __KELVARO_CONTENT_SERVER_URL__: string;
declare const __KELVARO_RELEASE_SERVER_URL__: string;

/** The content server's origin, without a trailing slash. */
export const CONTENT_SERVER_URL: string = __KELVARO_CONTENT_SERVER_URL__;

/** The release file server's origin, without a trailing slash. */
export const RELEASE_SERVER_URL: string = __KELVARO_RELEASE_SERVER_URL__;
