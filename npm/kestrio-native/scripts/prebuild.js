'use strict';
// Before `npm pack`: puts this platform's binaries into prebuilds/<platform>-<arch>/, stripped of
// debug information, so that an install on this platform builds nothing. Prebuilds of other
// platforms already in prebuilds/ (a Mac job's, say) stay and are packed too.
//
//   node scripts/prebuild.js [--arch arm64|x64] [--remove]
// Builds the project's two targets in <repository>/build/npm-prebuild-<key> (Release, no tests).
// KESTRIO_PREBUILD_FROM=<a CMake build directory> takes its already built binaries instead (the
// project's test script passes the build it has just tested). --remove deletes this platform's
// prebuilds again (after packing).
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const binaries = require('../lib/binaries');

const argument = (name) => {
  const index = process.argv.indexOf(name);
  return index === -1 ? undefined : process.argv[index + 1];
};
const arch = argument('--arch') ?? process.arch;
const key = binaries.platformKey().replace(/-[^-]+$/, `-${arch}`);
const target = binaries.prebuildDir(key);
const repository = path.join(__dirname, '..', '..', '..');

if (process.argv.includes('--remove')) {
  fs.rmSync(target, { recursive: true, force: true });
  // prebuilds/ goes too once no other platform's are in it.
  if (fs.existsSync(path.dirname(target)) && fs.readdirSync(path.dirname(target)).length === 0) {
    fs.rmdirSync(path.dirname(target));
  }
  process.exit(0);
}

const run = (file, args) => execFileSync(file, args, { stdio: ['ignore', 'inherit', 'inherit'] });

let built = process.env.KESTRIO_PREBUILD_FROM;
if (!built) {
  built = path.join(repository, 'build', `npm-prebuild-${key}`);
  const osxArchitectures =
    process.platform === 'darwin'
      ? [`-DCMAKE_OSX_ARCHITECTURES=${arch === 'x64' ? 'x86_64' : arch}`]
      : [];
  // The Mac build signs both binaries itself when given an identity.
  const signing = process.env.KESTRIO_CODESIGN_IDENTITY
    ? [`-DKESTRIO_CODESIGN_IDENTITY=${process.env.KESTRIO_CODESIGN_IDENTITY}`]
    : [];
  console.error(`kestrio-native: building the ${key} binaries in ${built}`);
  run('cmake', [
    '-S',
    repository,
    '-B',
    built,
    '-G',
    'Ninja',
    '-DCMAKE_BUILD_TYPE=Release',
    '-DKESTRIO_BUILD_TESTS=OFF',
    '-DKESTRIO_BUILD_BENCHMARKS=OFF',
    ...osxArchitectures,
    ...signing,
  ]);
  run('cmake', [
    '--build',
    built,
    '--target',
    'kestrio-mac-helper',
    'kestrio-panel-activation',
    '-j',
    process.env.KESTRIO_PREBUILD_JOBS ?? '2',
  ]);
}

fs.mkdirSync(target, { recursive: true });
for (const [from, name] of [
  [path.join(built, 'main', binaries.names.helper), binaries.names.helper],
  [path.join(built, 'panel-activation', binaries.names.plugin), binaries.names.plugin],
]) {
  const to = path.join(target, name);
  fs.copyFileSync(from, to);
  fs.chmodSync(to, 0o755);
  // Debug information is most of a build's size; a Mac keeps its signature, so only Linux strips.
  if (process.platform === 'linux') run('strip', ['--strip-debug', to]);
}
console.error(`kestrio-native: prebuilt binaries for ${key} in ${target}`);
