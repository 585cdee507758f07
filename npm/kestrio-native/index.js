'use strict';
// The package's entry: the helper client bound to this package's helper binary, its one-shot
// modes, and the panel activation plug-in's two functions. The plug-in is loaded on first use,
// so a host that only drives the helper never needs it.
const client = require('./lib/helper');
const binaries = require('./lib/binaries');
const { keyNames } = require('./lib/keys');

const { HelperError } = client;

function helperPath(options) {
  if (options?.helperPath !== undefined) return options.helperPath;
  const found = binaries.find('helper');
  if (found === undefined) throw new HelperError('not_built', binaries.notBuiltMessage('helper'));
  return found;
}

// Fills in the helper's path; the client checks the arguments, and throws for wrong ones.
function withHelper(run) {
  return (...args) => {
    const options = args[run.length - 1];
    if (options !== undefined && (options === null || typeof options !== 'object')) {
      return run(...args);
    }
    let path;
    try {
      path = helperPath(options);
    } catch (error) {
      return Promise.reject(error);
    }
    args[run.length - 1] = { ...options, helperPath: path };
    return run(...args);
  };
}

const startHelper = withHelper((options) => client.startHelper(options));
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
