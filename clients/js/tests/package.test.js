// The two packages as a user gets them: packed to tarballs, installed into an empty app, and
// the example viewport run there with the executable found through the platform package.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import pngjs from 'pngjs';

import { binary, LIVE } from './helpers.js';

const here = dirname(fileURLToPath(import.meta.url));
const build = dirname(binary);

test('the packed library and platform package install into an empty app that renders', { ...LIVE, skip: !existsSync(join(build, 'cmake_install.cmake')) && `${build} is not a build tree` }, (t) => {
  const folder = mkdtempSync(join(tmpdir(), 'quorrin-app-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const tarballs = execFileSync(join(here, '../scripts/pack'), [build, join(folder, 'dist')], { encoding: 'utf8' }).trim().split('\n');
  assert.equal(tarballs.length, 2);
  const app = join(folder, 'app');
  execFileSync('mkdir', [app]);
  writeFileSync(join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
  const three = JSON.parse(readFileSync(join(here, '../node_modules/three/package.json'), 'utf8')).version;
  execFileSync('npm', ['install', '--prefer-offline', '--no-audit', '--no-fund', '--loglevel=error', ...tarballs, `three@${three}`], { cwd: app, stdio: ['ignore', 'ignore', 'inherit'] });
  // One copy of three.js: the app's.
  const installed = execFileSync('npm', ['ls', 'three', '--all', '--parseable'], { cwd: app, encoding: 'utf8' }).trim().split('\n');
  assert.deepEqual(installed, [join(app, 'node_modules/three')]);

  copyFileSync(join(here, '../examples/node-viewport.js'), join(app, 'viewport.js'));
  copyFileSync(join(here, '../examples/textured.glb'), join(app, 'textured.glb'));
  const env = { ...process.env };
  delete env.QUORRIN_BINARY;
  const output = execFileSync('node', ['viewport.js', 'textured.glb'], { cwd: app, env, encoding: 'utf8' });
  assert.match(output, /^compiling $/m);
  assert.match(output, /^converged: 64 samples$/m);
  const picture = pngjs.PNG.sync.read(readFileSync(join(app, 'picture.png')));
  assert.deepEqual([picture.width, picture.height], [160, 100]);
});
