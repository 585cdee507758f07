'use strict';
// The package's entry: the helper client bound to this package's helper binary, its one-shot
// modes, and the panel activation plug-in's two functions. The plug-in is loaded on first use,
// so a host that only drives the helper never needs it.
const client = require('./lib/helper');
const binaries = require('./lib/binaries');
const { keyNames } = require('./lib/keys');
const desktop = require('./lib/desktop');

const { HelperError } = client;

// The helper to run, unless the options name one; the one-shot modes need no display.
function helperFor(options, strict) {
  if (options?.helperPath !== undefined) {
    const named = desktop.checkDesktopOption(options);
    const simulated = options.simulatedDesktop !== undefined ? 'simulated' : undefined;
    return { path: options.helperPath, desktop: named ?? simulated };
  }
  return desktop.chooseHelper(options, { strict });
}

// The helper to run, or a rejected promise for a HelperError (a missing binary or display);
// wrong option types throw at once, as everywhere in the client.
function chosenOrRejection(options, strict) {
  try {
    return { chosen: helperFor(options, strict) };
  } catch (error) {
    if (error instanceof HelperError) return { rejection: Promise.reject(error) };
    throw error;
  }
}

function withoutDesktop(options) {
  const { desktop: _desktop, ...rest } = options ?? {};
  return rest;
}

// Fills in the helper's path; the client checks the other arguments.
function withHelper(run) {
  return (...args) => {
    const options = args[run.length - 1];
    if (options !== undefined && (options === null || typeof options !== 'object')) {
      return run(...args);
    }
    const { chosen, rejection } = chosenOrRejection(options, false);
    if (rejection) return rejection;
    args[run.length - 1] = { ...withoutDesktop(options), helperPath: chosen.path };
    return run(...args);
  };
}

function startHelper(options = {}) {
  if (options === null || typeof options !== 'object') return client.startHelper(options);
  const { chosen, rejection } = chosenOrRejection(options, true);
  if (rejection) return rejection;
  return client.startHelper({ ...withoutDesktop(options), helperPath: chosen.path }).then(
    (helper) =>
      Object.defineProperty(helper, 'desktopSession', {
        value: Object.freeze({
          desktop: chosen.desktop,
          ...(chosen.fallback && {
            fallbackFrom: chosen.fallback.from,
            reason: chosen.fallback.reason,
          }),
        }),
        enumerable: true,
      }),
    (error) => {
      throw desktop.explainExit(error, chosen.path);
    },
  );
}

const selfTestKeyboard = withHelper((options) => client.selfTestKeyboard(options));
const excludeFromBackup = withHelper((folder, options) =>
  client.excludeFromBackup(folder, options),
);

let plugin;
function loadPlugin() {
  if (plugin === undefined) {
    const file = binaries.find('plugin');
    if (file === undefined) {
      const error = new Error(binaries.notBuiltMessage('plugin'));
      error.code = 'ERR_KESTRIO_NOT_BUILT';
      throw error;
    }
    plugin = require(file);
  }
  return plugin;
}

function setPreventsActivation(...args) {
  return loadPlugin().setPreventsActivation(...args);
}

function inspect(...args) {
  return loadPlugin().inspect(...args);
}

module.exports = {
  startHelper,
  selfTestKeyboard,
  excludeFromBackup,
  setPreventsActivation,
  inspect,
  HelperError,
  keyNames,
};
