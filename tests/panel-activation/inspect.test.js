'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { plugin, sim } = require('./modules');

const RESULT_KEYS = [
  'preventsActivation',
  'hasTitledStyle',
  'hasNonactivatingPanelMask',
  'isNSPanel',
  'className',
];

test('reports style, panel class and class name, with properties in their fixed order', () => {
  const windows = [
    ['titled', {
      preventsActivation: false,
      hasTitledStyle: true,
      hasNonactivatingPanelMask: false,
      isNSPanel: false,
      className: 'NSWindow',
    }],
    ['nonactivatingPanel', {
      preventsActivation: false,
      hasTitledStyle: true,
      hasNonactivatingPanelMask: true,
      isNSPanel: true,
      className: 'NSPanel',
    }],
    ['panelSubclass', {
      preventsActivation: false,
      hasTitledStyle: false,
      hasNonactivatingPanelMask: true,
      isNSPanel: true,
      className: 'HostPanel',
    }],
    ['withoutPrivateMethods', {
      preventsActivation: null,
      hasTitledStyle: true,
      hasNonactivatingPanelMask: false,
      isNSPanel: false,
      className: 'PlainWindow',
    }],
  ];
  for (const [kind, expected] of windows) {
    const result = plugin.inspect(sim.createWindow(kind));
    assert.deepEqual(result, expected, kind);
    assert.deepEqual(Object.keys(result), RESULT_KEYS, kind);
    assert.equal(JSON.stringify(result), JSON.stringify(expected), kind);
  }
});

test('the class name arrives as UTF-8 text of its full length', () => {
  const name = 'Kestrio.ÜberPanel✓';
  assert.equal(plugin.inspect(sim.createWindow('panelSubclass', name)).className, name);
});

test('preventsActivation is true only for an answer of exactly 1', () => {
  const handle = sim.createWindow('titled');
  for (const [byte, expected] of [[0, false], [1, true], [2, false], [255, false]]) {
    sim.setPreventsActivationByte(handle, byte);
    assert.equal(plugin.inspect(handle).preventsActivation, expected, `answer ${byte}`);
  }
});
