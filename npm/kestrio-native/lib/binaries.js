'use strict';
// Where the package's binaries are: the prebuilt ones for this platform, architecture and C
// library under prebuilds/<platform>-<arch>/ (linuxmusl for musl, as other native packages name
// it), else the ones a build from source left in build/Release/.
//
// A Mac has one helper. Linux has one per desktop it drives, each its own build of the project:
// X11, Wayland, and the simulated desktop for hosts' own tests, named so that none can be taken
// for another.
const fs = require('node:fs');
const path = require('node:path');

const packageDir = path.join(__dirname, '..');
const helperNames = {
  macos: 'kestrio-mac-helper',
  x11: 'kestrio-mac-helper-x11',
  wayland: 'kestrio-mac-helper-wayland',
  simulated: 'kestrio-mac-helper-simulated',
};
const pluginName = 'kestrio-panel-activation.node';
// The desktops a Linux package may carry a helper for.
const linuxDesktops = ['x11', 'wayland', 'simulated'];
// The Node-API version the plug-in is built for.
const napiVersion = 8;

function isMusl() {
  if (process.platform !== 'linux') return false;
  const header = process.report?.getReport?.().header;
  return header ? !header.glibcVersionRuntime : false;
}

// "linux-x64", "linuxmusl-x64", "darwin-arm64", …
function platformKey() {
  return `${process.platform}${isMusl() ? 'musl' : ''}-${process.arch}`;
}

const prebuildDir = (key = platformKey()) => path.join(packageDir, 'prebuilds', key);
const buildDir = () => path.join(packageDir, 'build', 'Release');

// The file name of a binary: 'plugin', or a desktop's helper ('macos', 'x11', …).
function fileName(which) {
  return which === 'plugin' ? pluginName : helperNames[which];
}

// In an Electron app the binaries are unpacked beside the asar archive, where a process can be
// spawned from and a module loaded.
function unpacked(file) {
  if (!process.versions.electron) return file;
  const outside = file.replace(/([\\/])app\.asar([\\/])/, '$1app.asar.unpacked$2');
  return outside !== file && fs.existsSync(outside) ? outside : file;
}

// The path of one binary, or undefined when neither a prebuild nor a build has it.
function find(which) {
  for (const dir of [prebuildDir(), buildDir()]) {
    const file = path.join(dir, fileName(which));
    if (fs.existsSync(file)) return unpacked(file);
  }
  return undefined;
}

function notBuiltMessage(which) {
  const napi = Number(process.versions.napi);
  const runtime =
    which === 'plugin' && napi < napiVersion
      ? ` This Node.js offers Node-API ${napi}; the plug-in needs ${napiVersion}.`
      : '';
  return (
    `kestrio-native has no ${fileName(which)} for ${platformKey()}: no prebuilt binary in ` +
    `${prebuildDir()} and no build in ${buildDir()}. Run \`npm rebuild kestrio-native\` to ` +
    `build it from source.${runtime}`
  );
}

// The binaries an install must have for this platform: without them the install builds.
function required() {
  return process.platform === 'darwin' ? ['macos', 'plugin'] : ['x11', 'plugin'];
}

module.exports = {
  helperNames,
  pluginName,
  linuxDesktops,
  napiVersion,
  platformKey,
  prebuildDir,
  buildDir,
  fileName,
  find,
  notBuiltMessage,
  required,
};
