'use strict';
// The package's install step. With prebuilt binaries for this platform it does nothing. Without,
// it builds the helper of the platform's real desktop (macOS, or X11 on Linux) and the plug-in
// from the packed sources with cmake-js, showing the build's progress, and keeps only those two
// binaries in build/Release/.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const binaries = require('../lib/binaries');

const packageDir = path.join(__dirname, '..');
const say = (text) => process.stderr.write(`kestrio-native: ${text}\n`);
const prebuilt = (which) =>
  fs.existsSync(path.join(binaries.prebuildDir(), binaries.fileName(which)));

if (binaries.required().every(prebuilt)) process.exit(0);

// `npm install` in the project's checkout, for the package's own development: the project's CMake
// build makes the binaries, and the tests name them.
const checkout =
  !fs.existsSync(path.join(packageDir, 'native')) &&
  fs.existsSync(path.join(packageDir, '..', '..', 'CMakeLists.txt'));
if (checkout && !process.env.KESTRIO_BUILD_FROM_SOURCE) {
  say('in the project checkout: nothing built here (KESTRIO_BUILD_FROM_SOURCE=1 builds anyway)');
  process.exit(0);
}

// cmake-js is needed only here: the host's, or one installed beside this package.
let cmakeJs;
try {
  cmakeJs = require.resolve('cmake-js/bin/cmake-js', { paths: [packageDir, process.cwd()] });
} catch {
  say(
    `no prebuilt binaries for ${binaries.platformKey()}, and building them needs cmake-js: ` +
      'run `npm install --save-dev cmake-js`, then `npm rebuild kestrio-native`',
  );
  process.exit(1);
}

say(
  `no prebuilt binaries for ${binaries.platformKey()}: building from source, which takes a few ` +
    'minutes (CMake 3.25, a C++20 compiler and nlohmann-json 3.10 are needed, and on Linux the ' +
    'X11, XInput2, XTest, XFixes, X-Resource, D-Bus and AT-SPI development files)',
);
const started = Date.now();
const build = spawnSync(process.execPath, [cmakeJs, 'build', '--out', 'build'], {
  cwd: packageDir,
  stdio: ['ignore', process.stderr, 'inherit'], // npm shows the build only with --foreground-scripts
});
if (build.status !== 0) {
  say('the build from source failed; the lines above name what is missing');
  process.exit(build.status ?? 1);
}

// Everything but the two binaries is intermediate: 10 MB and more of objects and caches.
const release = path.join(packageDir, 'build', 'Release');
const kept = new Map(
  binaries
    .required()
    .map(binaries.fileName)
    .map((name) => [name, fs.readFileSync(path.join(release, name))]),
);
fs.rmSync(path.join(packageDir, 'build'), { recursive: true, force: true });
fs.mkdirSync(release, { recursive: true });
for (const [name, content] of kept) {
  fs.writeFileSync(path.join(release, name), content, { mode: 0o755 });
}
say(`built in ${Math.round((Date.now() - started) / 1000)} s`);
