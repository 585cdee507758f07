'use strict';
// Which of the package's helpers runs: on a Mac its one helper; on Linux the helper of the
// desktop session the host runs in, or of the desktop the host names.
const { execFileSync } = require('node:child_process');
const binaries = require('./binaries');
const check = require('./validate');
const { HelperError } = require('./helper');

const desktops = new Set(binaries.linuxDesktops);

// The session's own desktop, from the variables every session sets; undefined without one.
function sessionDesktop(env) {
  if (env.WAYLAND_DISPLAY || env.XDG_SESSION_TYPE === 'wayland') return 'wayland';
  if (env.DISPLAY) return 'x11';
  return undefined;
}

function noDisplay(what) {
  return new HelperError(
    'no_display',
    `no ${what} to drive: ${
      what === 'desktop session'
        ? 'neither WAYLAND_DISPLAY nor DISPLAY is set'
        : `${what === 'X display' ? 'DISPLAY' : 'WAYLAND_DISPLAY'} is not set`
    } in the helper's environment`,
  );
}

// Checks `options.desktop` against `options.simulatedDesktop` and the platform; throws a
// TypeError for a wrong value, as the other options do.
function checkDesktopOption(options) {
  const { desktop, simulatedDesktop } = options ?? {};
  if (desktop === undefined) return undefined;
  check.string('options.desktop', desktop);
  if (process.platform === 'darwin') {
    throw check.invalidValue(
      'options.desktop',
      desktop,
      'must be left out on macOS, which has one helper',
    );
  }
  if (!desktops.has(desktop)) {
    throw check.invalidValue('options.desktop', desktop, "must be 'x11', 'wayland' or 'simulated'");
  }
  if (simulatedDesktop !== undefined && desktop !== 'simulated') {
    throw check.invalidValue(
      'options.desktop',
      desktop,
      "must be 'simulated' with simulatedDesktop",
    );
  }
  return desktop;
}

// The helper to run for a start: { desktop, path, fallback? }. `strict` (startHelper) rejects a
// session without a display; the one-shot modes need none.
function chooseHelper(options, { strict }) {
  const desktop = checkDesktopOption(options);
  if (process.platform === 'darwin') return located('macos');
  const env = options?.env ?? process.env;
  if (desktop === 'simulated' || options?.simulatedDesktop !== undefined) {
    return located('simulated');
  }
  const wanted = desktop ?? sessionDesktop(env);
  if (wanted === undefined) {
    // A package without its helper is the first thing to mend.
    const x11 = located('x11');
    if (strict) throw noDisplay('desktop session');
    return x11;
  }
  if (strict && desktop === 'x11' && !env.DISPLAY) throw noDisplay('X display');
  if (strict && desktop === 'wayland' && !env.WAYLAND_DISPLAY) throw noDisplay('Wayland display');
  // A Wayland session runs X11 programs through XWayland: without a Wayland helper, that one.
  if (wanted === 'wayland' && desktop === undefined && binaries.find('wayland') === undefined) {
    if (env.DISPLAY) {
      return {
        ...located('x11'),
        fallback: {
          from: 'wayland',
          reason: 'this package has no Wayland helper: the X11 one runs through XWayland',
        },
      };
    }
    if (strict) {
      throw new HelperError(
        'not_built',
        'this package has no Wayland helper, and without DISPLAY there is no XWayland for the X11 one',
      );
    }
  }
  return located(wanted);
}

function located(desktop) {
  const path = binaries.find(desktop);
  if (path === undefined) throw new HelperError('not_built', binaries.notBuiltMessage(desktop));
  return { desktop, path };
}

// Debian and Ubuntu packages of the libraries a Linux helper links.
const packageOf = {
  'libX11.so.6': 'libx11-6',
  'libXi.so.6': 'libxi6',
  'libXtst.so.6': 'libxtst6',
  'libXfixes.so.3': 'libxfixes3',
  'libdbus-1.so.3': 'libdbus-1-3',
  'libxcb.so.1': 'libxcb1',
  'libwayland-client.so.0': 'libwayland-client0',
  'libxkbcommon.so.0': 'libxkbcommon0',
};

// The shared libraries `file` needs that this system lacks, as the dynamic loader finds them.
function missingLibraries(file) {
  let listed;
  try {
    listed = execFileSync('ldd', [file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (error) {
    listed = String(error.stdout ?? '');
  }
  // A library the others need too is listed once for each.
  return [...new Set([...listed.matchAll(/^\s*(\S+) => not found$/gm)].map((match) => match[1]))];
}

// A helper that exits before its hello line because the loader could not start it (status 127)
// is reported by what is missing rather than by its status.
function explainExit(error, helperPath) {
  if (process.platform !== 'linux' || error?.code !== 'exited' || error.exitCode !== 127) {
    return error;
  }
  const libraries = missingLibraries(helperPath);
  if (libraries.length === 0) return error;
  const packages = [...new Set(libraries.map((name) => packageOf[name]).filter(Boolean))];
  const install = packages.length ? ` (Debian and Ubuntu: apt install ${packages.join(' ')})` : '';
  return new HelperError(
    'missing_library',
    `the helper ${helperPath} cannot start: this system lacks ${libraries.join(', ')}${install}`,
    { libraries, exitCode: error.exitCode, cause: error },
  );
}

module.exports = {
  chooseHelper,
  checkDesktopOption,
  explainExit,
  sessionDesktop,
  missingLibraries,
};
