'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { plugin, sim } = require('./modules');

const NOT_A_HANDLE = 'expected BrowserWindow.getNativeWindowHandle() buffer';
const NO_WINDOW = 'native window handle does not resolve to an NSWindow';
const UNKNOWN_HANDLE =
  "native window handle is not a view this platform can reach: on Linux only the simulated " +
  "windows of the project's tests resolve";

// Exactly this kind (an Error must not be a TypeError), this message, and no error code.
function assertThrowsExactly(call, kind, message, label) {
  assert.throws(call, (error) => {
    assert.equal(Object.getPrototypeOf(error), kind.prototype, label);
    assert.equal(error.message, message, label);
    assert.equal(error.code, undefined, label);
    return true;
  });
}

const functions = {
  setPreventsActivation: (handle) => plugin.setPreventsActivation(handle, true),
  inspect: (handle) => plugin.inspect(handle),
};

test('too few arguments throw the usage TypeError, before the handle is looked at', () => {
  const usage = 'setPreventsActivation(handle, prevents)';
  const window = sim.createWindow('titled');
  assertThrowsExactly(() => plugin.setPreventsActivation(), TypeError, usage);
  assertThrowsExactly(() => plugin.setPreventsActivation(window), TypeError, usage);
  assertThrowsExactly(() => plugin.setPreventsActivation('not a buffer'), TypeError, usage);
  assertThrowsExactly(() => plugin.inspect(), TypeError, 'inspect(handle)');
  assert.equal(sim.preventsActivationByte(window), 0);
});

test('anything but a buffer of at least 8 bytes throws the handle TypeError', () => {
  const notHandles = [
    ['a string', 'handle'],
    ['a number', 42],
    ['undefined', undefined],
    ['null', null],
    ['a plain object', {}],
    ['an ArrayBuffer', new ArrayBuffer(8)],
    ['an empty buffer', Buffer.alloc(0)],
    ['a 4-byte buffer', sim.createWindow('titled').subarray(0, 4)],
    ['a 7-byte buffer', sim.createWindow('titled').subarray(0, 7)],
  ];
  for (const [fn, call] of Object.entries(functions)) {
    for (const [what, handle] of notHandles) {
      assertThrowsExactly(() => call(handle), TypeError, NOT_A_HANDLE, `${fn}(${what})`);
    }
  }
});

test('a null view pointer or a view without a window throws the Error', () => {
  const noWindow = [
    ['8 zero bytes', Buffer.alloc(8)],
    ['zero pointer with nonzero bytes after it', Buffer.concat([Buffer.alloc(8), Buffer.alloc(8, 0xff)])],
    ['a view that is not in a window', sim.createWindow('viewWithoutWindow')],
  ];
  for (const [fn, call] of Object.entries(functions)) {
    for (const [what, handle] of noWindow) {
      assertThrowsExactly(() => call(handle), Error, NO_WINDOW, `${fn}(${what})`);
    }
  }
});

test('only the first 8 bytes of the handle are read', () => {
  const handle = sim.createWindow('titled');
  const longer = Buffer.concat([handle, Buffer.alloc(8, 0xff), Buffer.from([1])]);
  assert.equal(plugin.setPreventsActivation(longer, true), true);
  assert.equal(sim.preventsActivationByte(handle), 1);
  assert.equal(plugin.inspect(longer).className, 'NSWindow');
});

test('a handle that views part of a larger buffer is read from its own first byte', () => {
  const handle = sim.createWindow('titled');
  const backing = Buffer.alloc(24, 0xff);
  handle.copy(backing, 5); // deliberately not pointer-aligned
  const view = backing.subarray(5, 13);
  assert.equal(plugin.setPreventsActivation(view, true), true);
  assert.equal(sim.preventsActivationByte(handle), 1);
  assert.equal(plugin.inspect(view).preventsActivation, true);
});

test('bytes that are not a view of this process throw the coded Error instead of crashing', () => {
  // A real handle moved by a few bytes points into readable memory that is not a view's start.
  const shifted = (by) => {
    const handle = sim.createWindow('titled');
    handle.writeBigUInt64LE(handle.readBigUInt64LE() + BigInt(by));
    return handle;
  };
  const x11Id = (id) => {
    const handle = Buffer.alloc(8);
    handle.writeBigUInt64LE(BigInt(id));
    return handle;
  };
  const notViews = [
    ['an X11 window id', x11Id(0x04200003)],
    ['another X11 window id', x11Id(0x1e00007)],
    ['all bits set', Buffer.alloc(8, 0xff)],
    ['a pointer 8 bytes into a view', shifted(8)],
    ['a pointer 1 byte into a view', shifted(1)],
    ['a pointer just before a view', shifted(-8)],
    ...Array.from({ length: 500 }, (_, index) => [`random bytes #${index}`, crypto.randomBytes(8)]),
  ];
  for (const [fn, call] of Object.entries(functions)) {
    for (const [what, handle] of notViews) {
      if (handle.readBigUInt64LE() === 0n) continue;
      assert.throws(
        () => call(handle),
        (error) => {
          assert.equal(Object.getPrototypeOf(error), Error.prototype, `${fn}(${what})`);
          assert.equal(error.code, 'ERR_KESTRIO_UNKNOWN_WINDOW_HANDLE', `${fn}(${what})`);
          assert.equal(error.message, UNKNOWN_HANDLE, `${fn}(${what})`);
          return true;
        },
        `${fn}(${what})`,
      );
    }
  }
  // The windows the handles were shifted from are untouched.
  const handle = sim.createWindow('titled');
  assert.equal(plugin.setPreventsActivation(handle, true), true);
  assert.equal(sim.preventsActivationByte(handle), 1);
});
