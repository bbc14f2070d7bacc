// The content server stand-in on a free port, with the control calls these tests use.
import { startContentServer as startStandIn } from '../../servers/launch.mjs';

export async function startContentServer() {
  const server = await startStandIn({ port: 0 });
  const { control } = server;
  return {
    ...server,
    addPersons: (persons) => control('POST', 'persons', { persons }),
    seedPersons: (count) => control('POST', 'persons/seed', { count }),
    addMedia: (media) => control('POST', 'media', { media }),
    setCount: (value) => control('POST', 'count', { value }),
    fail: (rule) => control('POST', 'fail', rule),
    hang: (rule) => control('POST', 'hang', rule),
    release: () => control('POST', 'release'),
    held: async () => (await control('GET', 'held')).held,
    items: async (collection) => (await control('GET', `items/${collection}`)).data,
  };
}
