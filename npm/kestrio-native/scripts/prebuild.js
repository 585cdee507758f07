'use strict';
// Before `npm pack`: puts this platform's binaries into prebuilds/<platform>-<arch>/, stripped of
// debug information, so that an install on this platform builds nothing. Prebuilds of other
// platforms already in prebuilds/ (a Mac job's, say) stay and are packed too.
//
//   node scripts/prebuild.js [--arch arm64|x64] [--remove]
// A Mac gets its helper and the plug-in. Linux gets a helper per desktop, each a build of its own
// (KESTRIO_PLATFORM): the X11 helper with the plug-in, the simulated desktop's helper for hosts'
// own tests, and the Wayland helper where the project builds one.
// Each build is made in <repository>/build/npm-prebuild-<key>-<desktop> (Release, no tests), or
// taken from an already built CMake build directory: KESTRIO_PREBUILD_FROM for the platform's
// real desktop (macOS, X11), KESTRIO_PREBUILD_SIMULATED_FROM and KESTRIO_PREBUILD_WAYLAND_FROM
// for the others (the project's test script passes the builds it has just tested).
// --remove deletes this platform's prebuilds again (after packing).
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

// Each build: its desktop, its KESTRIO_PLATFORM, whether it carries the plug-in, the variable
// that names a ready build, and whether packing fails without it.
const builds =
  process.platform === 'darwin'
    ? [{ desktop: 'macos', from: 'KESTRIO_PREBUILD_FROM', plugin: true, needed: true }]
    : [
        {
          desktop: 'x11',
          platform: 'x11',
          from: 'KESTRIO_PREBUILD_FROM',
          plugin: true,
          needed: true,
        },
        {
          desktop: 'simulated',
          platform: 'sim',
          from: 'KESTRIO_PREBUILD_SIMULATED_FROM',
          needed: true,
        },
        { desktop: 'wayland', platform: 'wayland', from: 'KESTRIO_PREBUILD_WAYLAND_FROM' },
      ];

// The project's CMake knows which desktops it can build.
function buildable(platform) {
  if (platform === undefined) return true;
  const cmake = fs.readFileSync(path.join(repository, 'CMakeLists.txt'), 'utf8');
  const choices = /set_property\(CACHE KESTRIO_PLATFORM PROPERTY STRINGS ([^)]*)\)/.exec(cmake);
  return choices ? choices[1].split(/\s+/).includes(platform) : platform === 'sim';
}

function build({ desktop, platform, plugin }) {
  const dir = path.join(repository, 'build', `npm-prebuild-${key}-${desktop}`);
  const osxArchitectures =
    process.platform === 'darwin'
      ? [`-DCMAKE_OSX_ARCHITECTURES=${arch === 'x64' ? 'x86_64' : arch}`]
      : [];
  // The Mac build signs both binaries itself when given an identity.
  const signing = process.env.KESTRIO_CODESIGN_IDENTITY
    ? [`-DKESTRIO_CODESIGN_IDENTITY=${process.env.KESTRIO_CODESIGN_IDENTITY}`]
    : [];
  // A Linux helper must run on the hosts' systems, whose C++ runtime may be older than this one.
  const linux =
    process.platform === 'linux'
      ? [
          `-DKESTRIO_PLATFORM=${platform}`,
          '-DCMAKE_EXE_LINKER_FLAGS=-static-libstdc++ -static-libgcc',
        ]
      : [];
  console.error(`kestrio-native: building the ${key} ${desktop} binaries in ${dir}`);
  run('cmake', [
    '-S',
    repository,
    '-B',
    dir,
    '-G',
    'Ninja',
    '-DCMAKE_BUILD_TYPE=Release',
    '-DKESTRIO_BUILD_TESTS=OFF',
    '-DKESTRIO_BUILD_BENCHMARKS=OFF',
    ...osxArchitectures,
    ...signing,
    ...linux,
  ]);
  const targets = ['kestrio-mac-helper', ...(plugin ? ['kestrio-panel-activation'] : [])];
  run('cmake', [
    '--build',
    dir,
    '--target',
    ...targets,
    '-j',
    process.env.KESTRIO_PREBUILD_JOBS ?? '2',
  ]);
  return dir;
}

fs.mkdirSync(target, { recursive: true });
for (const each of builds) {
  let built = process.env[each.from];
  if (!built) {
    if (!each.needed && !buildable(each.platform)) continue;
    built = build(each);
  }
  const copies = [
    [path.join(built, 'main', 'kestrio-mac-helper'), binaries.fileName(each.desktop)],
  ];
  if (each.plugin) {
    copies.push([path.join(built, 'panel-activation', binaries.pluginName), binaries.pluginName]);
  }
  for (const [from, name] of copies) {
    const to = path.join(target, name);
    fs.copyFileSync(from, to);
    fs.chmodSync(to, 0o755);
    // Debug information is most of a build's size; a Mac keeps its signature, so only Linux strips.
    if (process.platform === 'linux') run('strip', ['--strip-debug', to]);
  }
}
console.error(`kestrio-native: prebuilt binaries for ${key} in ${target}`);
