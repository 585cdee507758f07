'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { plugin } = require('./modules');

test('exports setPreventsActivation then inspect, as enumerable read-only methods', () => {
  assert.deepEqual(Object.keys(plugin), ['setPreventsActivation', 'inspect']);
  for (const name of Object.keys(plugin)) {
    const descriptor = Object.getOwnPropertyDescriptor(plugin, name);
    assert.equal(typeof descriptor.value, 'function', name);
    assert.equal(descriptor.enumerable, true, name);
    assert.equal(descriptor.writable, false, name);
    assert.equal(descriptor.configurable, false, name);
  }
});

test('scripts can neither replace nor delete the exports', () => {
  const { setPreventsActivation, inspect } = plugin;
  assert.throws(() => {
    plugin.inspect = () => ({});
  }, TypeError);
  assert.throws(() => {
    delete plugin.setPreventsActivation;
  }, TypeError);
  assert.equal(plugin.inspect, inspect);
  assert.equal(plugin.setPreventsActivation, setPreventsActivation);
});
