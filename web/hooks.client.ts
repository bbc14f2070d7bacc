import type { HandleClientError } from '@sveltejs/kit/hooks';

// Every routing or load failure goes to the console as it is; the error page shows only the
// status and the router's own message.
export const handleError: HandleClientError = ({ error }) => {
	console.error(error);
};
