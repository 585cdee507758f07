'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { plugin, sim } = require('./modules');

test('windows with the private setter take the value and the call returns true', () => {
  for (const kind of ['titled', 'nonactivatingPanel', 'panelSubclass']) {
    const handle = sim.createWindow(kind);
    assert.equal(plugin.setPreventsActivation(handle, true), true, kind);
    assert.equal(sim.preventsActivationByte(handle), 1, kind);
    assert.equal(plugin.inspect(handle).preventsActivation, true, kind);

    assert.equal(plugin.setPreventsActivation(handle, false), true, kind);
    assert.equal(sim.preventsActivationByte(handle), 0, kind);
    assert.equal(plugin.inspect(handle).preventsActivation, false, kind);
  }
});

test('only a real boolean true counts: any other second argument sets false', () => {
  const handle = sim.createWindow('titled');
  for (const prevents of ['true', 'yes', 1, {}, [], null, undefined, new Boolean(true)]) {
    sim.setPreventsActivationByte(handle, 1);
    assert.equal(plugin.setPreventsActivation(handle, prevents), true, String(prevents));
    assert.equal(sim.preventsActivationByte(handle), 0, String(prevents));
    assert.equal(plugin.inspect(handle).preventsActivation, false, String(prevents));
  }
});

test('a window without the private methods returns false and is left unchanged', () => {
  // The simulated runtime aborts the process if a method it declines is sent anyway.
  const handle = sim.createWindow('withoutPrivateMethods');
  sim.setPreventsActivationByte(handle, 1);
  for (const prevents of [true, false]) {
    assert.equal(plugin.setPreventsActivation(handle, prevents), false);
    assert.equal(sim.preventsActivationByte(handle), 1);
    assert.equal(plugin.inspect(handle).preventsActivation, null);
  }
});

test('arguments past the expected ones are ignored', () => {
  const handle = sim.createWindow('titled');
  assert.equal(plugin.setPreventsActivation(handle, true, false, 'extra'), true);
  assert.equal(sim.preventsActivationByte(handle), 1);
  assert.deepEqual(plugin.inspect(handle, sim.createWindow('withoutPrivateMethods'), 7),
                   plugin.inspect(handle));
  assert.equal(plugin.inspect(handle, null).className, 'NSWindow');
});
