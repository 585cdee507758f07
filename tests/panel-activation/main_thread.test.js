'use strict';
// A plug-in loaded into a worker runs its calls on the worker's thread, where AppKit objects
// must not be touched: both functions refuse before looking at the window.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { plugin, sim } = require('./modules');

const CODE = 'ERR_KESTRIO_NOT_MAIN_THREAD';
const MESSAGE = 'must be called on the main thread: the host\'s windows can only be used there';

// Runs `body` (the source of a function of `plugin` and `sim`) in a worker that loads both
// modules itself, and resolves with what it returns.
function inWorker(body) {
  const source = `
    const { parentPort } = require('node:worker_threads');
    const { plugin, sim } = require(${JSON.stringify(require.resolve('./modules'))});
    parentPort.postMessage((${body})(plugin, sim));
  `;
  return new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true });
    worker.once('message', resolve);
    worker.once('error', reject);
  });
}

test('off the main thread each function throws the main-thread Error and leaves the window alone', async () => {
  const seen = await inWorker(`(plugin, sim) => {
    const outcome = (call) => {
      try {
        return { returned: call() };
      } catch (error) {
        return { kind: error.constructor.name, message: error.message, code: error.code };
      }
    };
    const window = sim.createWindow('titled');
    return {
      set: outcome(() => plugin.setPreventsActivation(window, true)),
      inspect: outcome(() => plugin.inspect(window)),
      tooFewArguments: outcome(() => plugin.inspect()),
      notAHandle: outcome(() => plugin.setPreventsActivation('not a buffer', true)),
      byte: sim.preventsActivationByte(window),
    };
  }`);
  const refused = { kind: 'Error', message: MESSAGE, code: CODE };
  for (const name of ['set', 'inspect', 'tooFewArguments', 'notAHandle']) {
    assert.deepEqual(seen[name], refused, name);
  }
  assert.equal(seen.byte, 0);
});

test('on the main thread the same calls work as before', () => {
  const window = sim.createWindow('titled');
  assert.equal(plugin.setPreventsActivation(window, true), true);
  assert.equal(plugin.inspect(window).preventsActivation, true);
});
