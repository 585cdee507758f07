'use strict';
// The client driving the real helper on the simulated desktop.
const test = require('node:test');
const assert = require('node:assert/strict');
const { once } = require('node:events');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHelper, selfTestKeyboard, excludeFromBackup, HelperError } = require('../lib/helper');
const { helperPath, desktop } = require('./support');

const start = (options = {}) => startHelper({ helperPath, simulatedDesktop: desktop, ...options });

// Focuses the field of the application that never reads the pasteboard.
async function focusSilent(helper) {
  assert.equal((await helper.desktop.op({ op: 'activate', pid: 900 })).ok, true);
  assert.equal((await helper.desktop.op({ op: 'focus', element: 'f2' })).ok, true);
}

// The focused field's value once it is `expected`: an insertion's reply means the application
// read the text, which its field shows a moment later.
async function fieldValue(helper, expected) {
  return (await helper.desktop.waitForState({ focusedValue: expected }, { timeoutMs: 2000 }))
    .focusedValue;
}

// The next event of this type that matches.
const eventWhere = (helper, type, match) =>
  new Promise((resolve) => {
    const listener = (event) => {
      if (!match(event)) return;
      helper.off(type, listener);
      resolve(event);
    };
    helper.on(type, listener);
  });

const rejectsWith = (promise, code) => assert.rejects(promise, (error) => error.code === code);

test('one command of each family, with typed replies', async (t) => {
  const helper = await start();
  t.after(() => helper.close());
  assert.equal(typeof helper.pid, 'number');

  const context = await helper.context();
  assert.match(context.focusTargetId, /^812:\d+$/);
  const cases = [
    ['protocol', () => helper.ping(), { pong: true }],
    ['protocol', () => helper.checkKeyBinding(), { checked: false, available: true }],
    [
      'permissions',
      () => helper.permissions(),
      { accessibility: true, microphone: 'not-determined', keyMonitorRunning: false },
    ],
    ['permissions', () => helper.requestMicrophone(), { microphone: 'granted' }],
    ['keyboard', () => helper.setKeyCaptureMode(true), { enabled: true }],
    ['keyboard', () => helper.configureKeyMonitor([['RightOption', 'Space']]), {}],
    [
      'focus',
      () => helper.context(),
      {
        appName: 'Notes',
        appBundleId: 'com.example.notes',
        appPid: 812,
        editable: true,
        secure: false,
      },
    ],
    ['readers', () => helper.selection(), { reason: 'empty', role: 'AXTextArea' }],
    [
      'readers',
      () => helper.fieldContext(),
      { readable: true, fullFieldContent: 'Hello world', cursorOffset: 5 },
    ],
    [
      'readers',
      () => helper.dictationContext({ expectedTargetId: context.focusTargetId }),
      {
        focusTargetId: context.focusTargetId,
        context: {
          appId: 'com.example.notes',
          appName: 'Notes',
          input: { before: 'Hello', selected: '', after: ' world' },
        },
      },
    ],
    [
      'insertion',
      () =>
        helper.insertText(' there', {
          expectedTargetId: context.focusTargetId,
          requireEmptySelection: true,
        }),
      { inserted: true },
    ],
    [
      'insertion',
      () => helper.insertText('x', { expectedTargetId: '1:1' }),
      { inserted: false, reason: 'target_changed' },
    ],
    [
      'geometry',
      () => helper.anchorBounds({ pid: 812 }),
      { found: true, x: 100, y: 80, width: 800, height: 600 },
    ],
    [
      'geometry',
      () => helper.watchSystemBar({ x: 0, y: 1000, width: 1440, height: 100 }),
      { occupied: true, top: 1012 },
    ],
  ];
  for (const [family, call, expected] of cases) {
    const reply = await call();
    // Replies may carry keys added later: compare the ones the case names.
    const named = Object.fromEntries(Object.keys(expected).map((key) => [key, reply[key]]));
    assert.deepEqual(named, expected, `${family}: ${JSON.stringify(reply)}`);
  }
  assert.equal(await fieldValue(helper, 'Hello there world'), 'Hello there world');

  await assert.rejects(helper.request('no-such-command', { id: 'forged' }), {
    code: 'refused',
    command: 'no-such-command',
    reason: 'unknown_command:no-such-command',
  });
  // A control line is refused the same way.
  await assert.rejects(helper.desktop.op({ op: 'activate', pid: 'Notes' }), {
    code: 'refused',
    op: 'activate',
    reason: '"pid" must be an integer',
  });
});

test('insertText takes a method; accessibility and typing leave the clipboard alone', async (t) => {
  const helper = await start();
  t.after(() => helper.close());
  const editable = structuredClone(desktop);
  editable.apps[0].windows[0].children[0].settable = ['AXSelectedText'];
  editable.pasteboard = [{ 'public.utf8-plain-text': 'kept' }];
  assert.equal((await helper.desktop.op({ op: 'load', desktop: editable })).ok, true);
  const { changeCount } = await helper.desktop.op({ op: 'pasteboard' });

  const pick = (reply, keys) => Object.fromEntries(keys.map((key) => [key, reply[key]]));
  const keys = ['inserted', 'method', 'reason'];
  assert.deepEqual(pick(await helper.insertText(' there', { method: 'accessibility' }), [...keys, 'caret']), {
    inserted: true,
    method: 'accessibility',
    reason: undefined,
    caret: 11,
  });
  assert.deepEqual(pick(await helper.insertText(' 🙂', { method: 'type' }), keys), {
    inserted: true,
    method: 'type',
    reason: undefined,
  });
  assert.equal(await fieldValue(helper, 'Hello there 🙂 world'), 'Hello there 🙂 world');
  assert.equal((await helper.desktop.op({ op: 'pasteboard' })).changeCount, changeCount);

  await focusSilent(helper);
  assert.deepEqual(pick(await helper.insertText('x', { method: 'accessibility' }), keys), {
    inserted: false,
    method: 'accessibility',
    reason: 'not_editable_by_accessibility',
  });
  // Silent's field offers no accessibility insertion and ignores pastes: a short text is typed.
  assert.deepEqual(pick(await helper.insertText('short', { method: 'auto' }), keys), {
    inserted: true,
    method: 'type',
    reason: undefined,
  });
  assert.equal(await fieldValue(helper, 'short'), 'short');
});

test('events arrive in the order the helper wrote them', async (t) => {
  const helper = await start();
  t.after(() => helper.close());
  const seen = [];
  helper.on('key-monitor', (event) => seen.push(`key-monitor ${event.state}`));
  helper.on('keys', (event) => seen.push(`keys [${event.pressed}]`));
  helper.on('system-bar', (event) => seen.push(`system-bar ${event.occupied}`));

  await helper.setKeyCaptureMode(true);
  await helper.watchKeys();
  for (const [code, kind] of [
    [0, 'down'],
    [11, 'down'],
    [0, 'up'],
    [11, 'up'],
  ]) {
    assert.equal((await helper.desktop.op({ op: 'key', code, kind })).ok, true);
  }
  const stopped = eventWhere(helper, 'key-monitor', (event) => event.state === 'stopped');
  await helper.stopKeys();
  await stopped;
  assert.deepEqual(seen, [
    'key-monitor started',
    'keys [A]',
    'keys [A,B]',
    'keys [B]',
    'keys []',
    'key-monitor stopped',
  ]);

  seen.length = 0;
  assert.deepEqual(await helper.watchSystemBar({ x: 0, y: 1000, width: 1440, height: 100 }), {
    occupied: true,
    top: 1012,
  });
  const moved = eventWhere(helper, 'system-bar', () => true);
  assert.equal((await helper.desktop.op({ op: 'set', dock: [0, 0, 60, 900] })).ok, true);
  assert.deepEqual(await moved, { type: 'system-bar', occupied: false });
  assert.deepEqual(seen, ['system-bar false']);
});

test('a reply that does not come in time rejects with "timeout"; its late reply is dropped', async (t) => {
  const helper = await start();
  t.after(() => helper.close());
  await focusSilent(helper);

  const startedAt = Date.now();
  await rejectsWith(helper.insertText('lost', { timeoutMs: 150 }), 'timeout');
  assert.ok(Date.now() - startedAt < 2500, 'rejected long before the helper gave up on the paste');
  assert.deepEqual(await helper.ping(), { pong: true });

  // The helper's own paste time-out answers the first insertion after about 3 s; that reply must
  // not settle anything else.
  const next = helper.insertText('', { timeoutMs: 0 });
  assert.deepEqual(await next, { inserted: true });
  await new Promise((resolve) => setTimeout(resolve, 3500));
  assert.deepEqual(await helper.ping(), { pong: true });
  assert.equal(helper.exited, false);
});

test('a helper killed mid-request rejects everything pending with "exited"', async (t) => {
  const helper = await start();
  t.after(() => helper.close());
  await focusSilent(helper);
  const exit = once(helper, 'exit');
  const pending = helper.insertText('never read', { timeoutMs: 0 });
  const control = helper.desktop.op({ op: 'state' });
  process.kill(helper.pid, 'SIGKILL');

  await assert.rejects(pending, {
    code: 'exited',
    message: 'the helper was killed by SIGKILL before replying to "insert-text"',
    signal: 'SIGKILL',
  });
  assert.deepEqual(await exit, [null, 'SIGKILL']);
  await control.catch(() => {}); // answered or not, depending on the race with the kill
  assert.equal(helper.exited, true);
  await rejectsWith(helper.ping(), 'exited');
  await rejectsWith(helper.desktop.op({ op: 'state' }), 'exited');
  assert.equal(await helper.close(), null);
});

test('close() lets the helper settle what is pending, then resolves with its exit code', async (t) => {
  const helper = await start();
  t.after(() => helper.close());
  await focusSilent(helper);
  const exits = [];
  helper.on('exit', (...args) => exits.push(args));

  const paste = helper.insertText('kept', { timeoutMs: 0 });
  const ping = helper.ping();
  const closing = helper.close();
  assert.equal(helper.close(), closing, 'a second close() is the same');
  await rejectsWith(helper.ping(), 'exited');

  assert.deepEqual(await ping, { pong: true });
  // The paste nobody read is settled by the helper's orderly stop.
  const settled = await paste;
  assert.deepEqual([settled.inserted, settled.reason], [false, 'paste_not_consumed']);
  assert.equal(await closing, 0);
  assert.deepEqual(exits, [[0, null]]);
  assert.equal(await helper.close(), 0);
});

test('startHelper rejects when the helper cannot serve', async (t) => {
  await t.test('a path that is not the helper', async () => {
    await rejectsWith(
      startHelper({ helperPath: `${helperPath}-missing`, simulatedDesktop: desktop }),
      'spawn_failed',
    );
  });
  await t.test('a one-shot mode given as arguments exits without a hello line', async () => {
    await assert.rejects(startHelper({ helperPath, args: ['--self-test-keyboard'] }), (error) => {
      assert.equal(error.code, 'exited');
      assert.equal(error.exitCode, 0);
      assert.equal(error.output[0].type, 'self-test');
      return true;
    });
  });
  await t.test('a desktop description the simulated desktop refuses', async () => {
    await assert.rejects(startHelper({ helperPath, simulatedDesktop: { apps: 'none' } }), {
      code: 'desktop_rejected',
    });
  });
});

test('the one-shot modes are functions that resolve with their result or reject with the reason', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-exclude-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const folder = path.join(root, 'Recordings');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(root, 'take.opus'), 'audio');

  const result = await selfTestKeyboard({ helperPath });
  assert.equal(result.passed, true);

  assert.equal(await excludeFromBackup(folder, { helperPath }), undefined);
  const cannotOpen =
    'no folder that can be read is there (missing, a file, a symbolic link or no access)';
  for (const [what, target, cause] of [
    ['a missing folder', path.join(root, 'missing'), cannotOpen],
    ['a file', path.join(root, 'take.opus'), cannotOpen],
    [
      'a file system without user attributes',
      '/proc',
      'the file system refused the exclusion mark',
    ],
  ]) {
    await assert.rejects(excludeFromBackup(target, { helperPath }), (error) => {
      assert.ok(error instanceof HelperError, what);
      assert.equal(error.code, 'exclusion_failed', what);
      assert.equal(error.exitCode, 1, what);
      assert.equal(error.path, target, what);
      assert.equal(
        error.message,
        `recording backup exclusion failed for "${target}": ${cause}`,
        what,
      );
      return true;
    });
  }
  assert.throws(() => excludeFromBackup(42, { helperPath }), { code: 'ERR_INVALID_ARG_TYPE' });
});

test('listeners given at the start see the first events; the client keeps the last state', async (t) => {
  const seen = [];
  let firstFocus;
  const focusReported = new Promise((resolve) => (firstFocus = resolve));
  const helper = await start({
    on: {
      hello: (event) => seen.push(`hello ${typeof event.pid}`),
      'host-input-focus': (event) => {
        seen.push(`host-input-focus ${event.hostInputFocused}`);
        firstFocus();
      },
    },
  });
  t.after(() => helper.close());
  // The first focus report often comes before the start resolves; either way it is not lost.
  await focusReported;
  assert.equal(seen[0], 'hello number');
  assert.match(seen[1], /^host-input-focus (true|false)$/);
  assert.equal(helper.hostInputFocused, seen.at(-1) === 'host-input-focus true');
  assert.equal(helper.keyMonitorState, undefined);

  await helper.setKeyCaptureMode(true);
  await helper.watchKeys();
  const pressed = eventWhere(helper, 'keys', (event) => event.pressed.includes('Space'));
  assert.equal((await helper.desktop.op({ op: 'key', code: 49, kind: 'down' })).ok, true);
  await pressed;
  assert.equal(helper.keyMonitorState, 'started');
  assert.deepEqual(helper.pressedKeys, ['Space']);
  assert.deepEqual(helper.lastEvent('keys').pressed, ['Space']);
  await helper.watchSystemBar({ x: 0, y: 1000, width: 1440, height: 100 });
  const moved = eventWhere(helper, 'system-bar', () => true);
  assert.equal((await helper.desktop.op({ op: 'set', dock: [0, 0, 60, 900] })).ok, true);
  await moved;
  assert.deepEqual(helper.systemBar, { occupied: false });
});

test('waitForState waits for the field to show an insertion, and times out with the last state', async (t) => {
  const helper = await start();
  t.after(() => helper.close());
  const { focusTargetId } = await helper.context();
  let expected = 'Hello world';
  let caret = 5;
  for (const word of [' one', ' two', ' three', ' four', ' five']) {
    const { inserted } = await helper.insertText(word, { expectedTargetId: focusTargetId });
    assert.equal(inserted, true);
    // Each word lands at the caret, which then follows it.
    expected = expected.slice(0, caret) + word + expected.slice(caret);
    caret += word.length;
    const state = await helper.desktop.waitForState((s) => s.focusedValue === expected);
    assert.equal(state.focusedValue, expected);
  }
  await assert.rejects(
    helper.desktop.waitForState({ focusedValue: 'never' }, { timeoutMs: 100 }),
    (error) => {
      assert.equal(error.code, 'timeout');
      assert.equal(error.state.focusedValue, expected);
      return true;
    },
  );
});

test('without simulatedDesktop the helper runs its demo desktop and has no control channel', async (t) => {
  const helper = await startHelper({
    helperPath,
    env: { ...process.env, KESTRIO_SIM_CONTROL_FD: '7' },
  });
  t.after(() => helper.close());
  assert.equal(helper.desktop, undefined);
  assert.equal((await helper.context()).appName, 'Notes');
});
