'use strict';
// The package's entry: the helper client bound to the helper this package built, and the panel
// activation plug-in's own two functions.
const path = require('node:path');
const client = require('./lib/helper');

// cmake-js builds both binaries into build/Release.
const built = path.join(__dirname, 'build', 'Release');
const plugin = require(path.join(built, 'kestrio-panel-activation.node'));

function startHelper(options = {}) {
  return client.startHelper({
    ...options,
    helperPath: options.helperPath ?? path.join(built, 'kestrio-mac-helper'),
  });
}

module.exports = {
  startHelper,
  setPreventsActivation: plugin.setPreventsActivation,
  inspect: plugin.inspect,
};
