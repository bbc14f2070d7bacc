import { beforeEach, describe, expect, it, vi } from 'vitest';

// The real page API of the file-access service over a bridge double: what reaches the host.
vi.mock('#host-api/core.ts', async (importOriginal) => ({
	...(await importOriginal<typeof import('#host-api/core.ts')>()),
	invoke: vi.fn()
}));

import { invoke } from '#host-api/core.ts';
import { readKzvFile, writeKzvFile } from './file.ts';
import { encodeKzvDocument } from './codec.ts';
import { emptyKzvDocument, type KzvDocument } from './types.ts';

const document: KzvDocument = { ...emptyKzvDocument(), mediaId: 300, flags: [{ flag: 'Geprüft', value: true }] };

beforeEach(() => {
	vi.mocked(invoke).mockReset();
});

describe('.kzv files over the bridge', () => {
	it('writes the bytes as the raw body of plugin:fs|write_file with the path in its header', async () => {
		vi.mocked(invoke).mockResolvedValue(null);
		await writeKzvFile(document, '/home/anna/Ärzte & Söhne.kzv');
		expect(vi.mocked(invoke)).toHaveBeenCalledTimes(1);
		const [command, body, options] = vi.mocked(invoke).mock.calls[0];
		expect(command).toBe('plugin:fs|write_file');
		expect(body).toEqual(encodeKzvDocument(document));
		expect((options as { headers: Record<string, string> }).headers.path).toBe(encodeURIComponent('/home/anna/Ärzte & Söhne.kzv'));
	});

	it("passes the host's refusal on", async () => {
		vi.mocked(invoke).mockRejectedValue('forbidden path: /etc/x.kzv');
		await expect(writeKzvFile(document, '/etc/x.kzv')).rejects.toBe('forbidden path: /etc/x.kzv');
	});

	it('reads the raw answer of plugin:fs|read_file and decodes it', async () => {
		const bytes = encodeKzvDocument(document);
		vi.mocked(invoke).mockResolvedValue(bytes.slice().buffer);
		await expect(readKzvFile('/tmp/a.kzv')).resolves.toStrictEqual(document);
		expect(vi.mocked(invoke).mock.calls[0][0]).toBe('plugin:fs|read_file');
		expect(vi.mocked(invoke).mock.calls[0][1]).toMatchObject({ path: '/tmp/a.kzv' });
	});
});
