// A .kzv file's bytes for a document, encoded by the front end's own writer.
import { createRequire } from 'node:module';
import path from 'node:path';

import { repoRoot } from './harness.mjs';

export async function kzvBytes(document) {
  const esbuild = createRequire(path.join(repoRoot, 'web/package.json'))('esbuild');
  const result = await esbuild.build({
    entryPoints: [path.join(repoRoot, 'web/kzv/codec.ts')],
    bundle: true,
    format: 'esm',
    platform: 'node',
    write: false,
    logLevel: 'silent',
  });
  const codec = await import(`data:text/javascript;base64,${Buffer.from(result.outputFiles[0].text).toString('base64')}`);
  return codec.encodeKzvDocument(document);
}
