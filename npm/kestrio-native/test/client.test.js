'use strict';
// The client's own contract, against the stand-in helper: argument checks, cancelling, the
// error convention, standard error and listeners given at the start.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { once } = require('node:events');
const { startHelper, HelperError } = require('../lib/helper');

const fake = { helperPath: process.execPath, args: [path.join(__dirname, 'fake-helper.js')] };
const start = (options = {}) => startHelper({ ...fake, ...options });

test('typed methods throw Node-style errors for wrong arguments, before sending anything', async (t) => {
  const helper = await start();
  t.after(() => helper.close());
  const sent = [];
  helper.on('note', (event) => sent.push(event));

  const type = 'ERR_INVALID_ARG_TYPE';
  const value = 'ERR_INVALID_ARG_VALUE';
  const range = 'ERR_OUT_OF_RANGE';
  const cases = [
    ['a number as text', () => helper.insertText(123), TypeError, type],
    ['no text', () => helper.insertText(), TypeError, type],
    ['a numeric target id', () => helper.insertText('x', { expectedTargetId: 7 }), TypeError, type],
    ['options that are a string', () => helper.insertText('x', 'f1'), TypeError, type],
    ['a method that is a number', () => helper.insertText('x', { method: 1 }), TypeError, type],
    ['a method that does not exist', () => helper.insertText('x', { method: 'keys' }), TypeError, value],
    ['a method in the wrong case', () => helper.insertText('x', { method: 'Type' }), TypeError, value],
    ['a timeout that is a string', () => helper.ping({ timeoutMs: '100' }), TypeError, type],
    ['a negative timeout', () => helper.ping({ timeoutMs: -1 }), RangeError, range],
    ['a NaN timeout', () => helper.ping({ timeoutMs: NaN }), RangeError, range],
    ['a signal that is not one', () => helper.ping({ signal: {} }), TypeError, type],
    ['a binding that is a string', () => helper.configureKeyMonitor(['Space']), TypeError, type],
    ['bindings that are not a list', () => helper.configureKeyMonitor('Space'), TypeError, type],
    [
      'a key name that does not exist',
      () => helper.configureKeyMonitor([['RightOptoin', 'Space']]),
      TypeError,
      value,
    ],
    [
      'a key name in the wrong case',
      () => helper.configureKeyMonitor([['space']]),
      TypeError,
      value,
    ],
    ['an empty binding', () => helper.configureKeyMonitor([[]]), TypeError, value],
    ['a string as a switch', () => helper.setKeyCaptureMode('yes'), TypeError, type],
    ['no switch', () => helper.setReturnObservation(), TypeError, type],
    ['a region that is missing', () => helper.watchSystemBar(), TypeError, type],
    [
      'a region coordinate that is a string',
      () => helper.watchSystemBar({ x: '0' }),
      TypeError,
      type,
    ],
    [
      'an infinite region coordinate',
      () => helper.watchSystemBar({ x: Infinity }),
      RangeError,
      range,
    ],
    ['a pid that is not an integer', () => helper.anchorBounds({ pid: 1.5 }), RangeError, range],
    ['a pane that is a number', () => helper.openPrivacySettings({ pane: 3 }), TypeError, type],
    ['a request name that is not a string', () => helper.request(42), TypeError, type],
    ['request arguments that are a list', () => helper.request('echo', []), TypeError, type],
  ];
  for (const [what, call, kind, code] of cases) {
    assert.throws(
      call,
      (error) => {
        assert.equal(Object.getPrototypeOf(error), kind.prototype, what);
        assert.equal(error.code, code, what);
        return true;
      },
      what,
    );
  }
  // Nothing reached the helper: the next id is still the first.
  assert.deepEqual(await helper.request('echo'), { echo: { cmd: 'echo', id: '1' } });
  // Valid arguments of every checked kind pass.
  const { echo } = await helper.request(
    'echo',
    { a: 1 },
    { timeoutMs: Infinity, signal: new AbortController().signal },
  );
  assert.equal(echo.a, 1);
});

test('an abort signal stops the wait, not the command; an aborted signal sends nothing', async (t) => {
  const helper = await start();
  t.after(() => helper.close());
  const controller = new AbortController();
  const waiting = helper.request('silent', {}, { signal: controller.signal, timeoutMs: 0 });
  controller.abort(new Error('user cancelled'));
  await assert.rejects(waiting, (error) => {
    assert.ok(error instanceof HelperError);
    assert.equal(error.code, 'aborted');
    assert.equal(error.command, 'silent');
    assert.equal(error.cause.message, 'user cancelled');
    return true;
  });
  await assert.rejects(helper.request('echo', {}, { signal: controller.signal }), {
    code: 'aborted',
  });
  assert.deepEqual(await helper.request('echo'), { echo: { cmd: 'echo', id: '2' } });
});

test('a refused command rejects with code "refused" and the helper\'s reason', async (t) => {
  const helper = await start();
  t.after(() => helper.close());
  await assert.rejects(helper.request('fail'), (error) => {
    assert.ok(error instanceof HelperError);
    assert.equal(error.code, 'refused');
    assert.equal(error.reason, 'unknown_command:fail');
    assert.equal(error.command, 'fail');
    return true;
  });
});

test('after the helper died, requests say how it died', async () => {
  const helper = await start();
  const exit = once(helper, 'exit');
  await assert.rejects(helper.request('die', { status: 3 }, { timeoutMs: 0 }), (error) => {
    assert.equal(error.code, 'exited');
    assert.match(error.message, /exited with status 3 before replying to "die"/);
    assert.deepEqual([error.exitCode, error.signal], [3, null]);
    return true;
  });
  await exit;
  await assert.rejects(helper.ping(), (error) => {
    assert.equal(error.code, 'exited');
    assert.equal(error.message, '"ping" was not sent: the helper exited with status 3');
    assert.deepEqual([error.exitCode, error.signal], [3, null]);
    return true;
  });
  assert.equal(await helper.close(), 3);
});

test('a helper that cannot be spawned rejects with its own code and the cause', async () => {
  await assert.rejects(
    startHelper({ helperPath: path.join(__dirname, 'no-such-helper') }),
    (error) => {
      assert.ok(error instanceof HelperError);
      assert.equal(error.code, 'spawn_failed');
      assert.equal(error.cause.code, 'ENOENT');
      return true;
    },
  );
});

test('standard error is inherited unless piped or ignored', async (t) => {
  await t.test('piped: readable on helper.stderr', async () => {
    const helper = await start({ stderr: 'pipe' });
    let text = '';
    helper.stderr.setEncoding('utf8');
    helper.stderr.on('data', (chunk) => (text += chunk));
    await helper.request('warn', { text: 'low disk' });
    assert.equal(await helper.close(), 0);
    assert.equal(text, 'low disk\n');
  });
  await t.test('ignored, or a mode that does not exist', async () => {
    const helper = await start({ stderr: 'ignore' });
    assert.equal(helper.stderr, undefined);
    await helper.request('warn', { text: 'dropped' });
    assert.equal(await helper.close(), 0);
    assert.throws(() => start({ stderr: 'file' }), { code: 'ERR_INVALID_ARG_TYPE' });
  });
});

test('listeners given to startHelper see the hello line and everything after it', async (t) => {
  const seen = [];
  const helper = await start({
    on: {
      hello: (event) => seen.push(['hello', event.pid]),
      note: (event) => seen.push(['note', event.seq]),
    },
  });
  t.after(() => helper.close());
  assert.deepEqual(seen, [['hello', 4]]);
  await helper.request('echo');
  assert.deepEqual(seen, [
    ['hello', 4],
    ['note', 1],
    ['note', 2],
  ]);
  assert.throws(() => start({ on: { note: 'not a function' } }), { code: 'ERR_INVALID_ARG_TYPE' });
});

test('an aborted start kills the helper and rejects with "aborted"', async () => {
  const already = AbortSignal.abort(new Error('no longer needed'));
  await assert.rejects(start({ signal: already }), { code: 'aborted' });
  // The stand-in writes its hello line in pieces 15 ms apart: abort before it is whole.
  const controller = new AbortController();
  const starting = start({ signal: controller.signal });
  controller.abort();
  await assert.rejects(starting, (error) => {
    assert.ok(error instanceof HelperError);
    assert.equal(error.code, 'aborted');
    return true;
  });
});
