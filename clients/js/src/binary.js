// Where the quorrin executable is: QUORRIN_BINARY, else the platform package installed beside
// this one (quorrin-linux-x64 and the like, holding bin/quorrin and its lib/), else `quorrin`
// on the PATH.
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

export const PLATFORM_PACKAGE = `quorrin-${process.platform}-${process.arch}`;

export function findBinary(env = process.env) {
  if (env.QUORRIN_BINARY) return env.QUORRIN_BINARY;
  try {
    const manifest = createRequire(import.meta.url).resolve(`${PLATFORM_PACKAGE}/package.json`);
    const binary = join(dirname(manifest), 'bin', 'quorrin');
    if (existsSync(binary)) return binary;
  } catch {
    // Not installed: the PATH may have it.
  }
  return 'quorrin';
}
