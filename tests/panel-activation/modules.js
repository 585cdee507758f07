'use strict';
// The built plug-in and the simulated-window module, named by the environment (CTest sets both).

function load(variable) {
  const file = process.env[variable];
  if (!file) {
    throw new Error(`${variable} must name a built .node file`);
  }
  return require(file);
}

module.exports = {
  plugin: load('KESTRIO_PANEL_ACTIVATION_NODE'),
  sim: load('KESTRIO_PANEL_SIM_NODE'),
};
