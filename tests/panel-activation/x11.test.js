'use strict';
// The plug-in on a real X11 desktop (run inside scripts/x11-session.sh): a GTK 3 window of
// another process, handed over by its X window id as the host's runtime hands it, becomes a
// panel that a click does not focus, with an editor focused beside it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const pluginPath = process.env.KESTRIO_PANEL_ACTIVATION_NODE;
if (!pluginPath) throw new Error('KESTRIO_PANEL_ACTIVATION_NODE must name the built plug-in');
const plugin = require(pluginPath);
const FIXTURE = path.join(__dirname, 'fixtures', 'panel_window_gtk3.py');
const UNKNOWN = 'ERR_KESTRIO_UNKNOWN_WINDOW_HANDLE';
const NOT_A_WINDOW =
  "native window handle is not a window this platform can reach: not a window of this process's X display";
const NO_DISPLAY =
  'native window handle is not a window this platform can reach: no X display could be opened ' +
  '(DISPLAY is unset, or its server refuses the connection)';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function eventually(check, what, ms = 15000) {
  const deadline = Date.now() + ms;
  for (;;) {
    if (check()) return;
    if (Date.now() > deadline) assert.fail(`${what} did not happen within ${ms} ms`);
    await sleep(50);
  }
}

const run = (file, ...args) => execFileSync(file, args, { encoding: 'utf8' });

// What getNativeWindowHandle() gives on Linux: the X window id as an unsigned long, host order.
function handleOf(id) {
  const handle = Buffer.alloc(8);
  if (os.endianness() === 'LE') handle.writeBigUInt64LE(BigInt(id));
  else handle.writeBigUInt64BE(BigInt(id));
  return handle;
}

// A property's atoms or numbers as xprop prints them; null when the window lacks it.
function property(id, name) {
  const line = run('xprop', '-id', String(id), '-notype', name).trim();
  if (line.endsWith('not found.') || line.endsWith('no such atom on any window.')) return null;
  const value = line.slice(line.indexOf(name) + name.length).replace(/^\s*[=:]\s*/, '');
  return value === '' ? [] : value.split(/,\s*/);
}

function activeWindow() {
  return Number(
    run('xprop', '-root', '-notype', '_NET_ACTIVE_WINDOW').split('#')[1].trim().split(',')[0],
  );
}

function click(id) {
  run('xdotool', 'mousemove', '--window', String(id), '120', '60', 'click', '1');
}

// The fixture window: its id, the lines it printed, and a way to wait for the next one.
async function startFixture(t, ...options) {
  const child = spawn('/usr/bin/python3', [FIXTURE, ...options], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  t.after(() => child.kill());
  const lines = [];
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
    for (const waiter of waiters.splice(0)) waiter();
  });
  const next = async (expected) => {
    const deadline = Date.now() + 15000;
    for (;;) {
      const index = lines.findIndex((line) => expected === undefined || line === expected);
      if (index >= 0) return lines.splice(index, 1)[0];
      if (Date.now() > deadline) assert.fail(`the fixture did not print ${expected ?? 'its id'}`);
      await new Promise((resolve) => {
        waiters.push(resolve);
        setTimeout(resolve, 200);
      });
    }
  };
  const id = Number(await next());
  return {
    id,
    handle: handleOf(id),
    next,
    send: (line) => child.stdin.write(`${line}\n`),
    exited: new Promise((resolve) => child.once('exit', resolve)),
  };
}

// Mousepad with settings in memory and fresh configuration folders, focused, on an empty file.
async function startEditor(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-panel-'));
  const file = path.join(dir, 'typed.txt');
  fs.writeFileSync(file, '');
  const editor = spawn('mousepad', ['--disable-server', file], {
    stdio: 'ignore',
    env: {
      ...process.env,
      GSETTINGS_BACKEND: 'memory',
      XDG_CONFIG_HOME: path.join(dir, 'config'),
      XDG_DATA_HOME: path.join(dir, 'data'),
      XDG_STATE_HOME: path.join(dir, 'state'),
    },
  });
  t.after(() => {
    editor.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const id = Number(
    run('xdotool', 'search', '--sync', '--onlyvisible', '--pid', String(editor.pid)).split('\n')[0],
  );
  const focus = async () => {
    await eventually(() => {
      run('xdotool', 'windowactivate', '--sync', String(id));
      return activeWindow() === id;
    }, 'activating the editor');
    await sleep(300); // the toolkit gives its text view the focus just after
  };
  await focus();
  return { id, file, focus };
}

// The result of inspect for the fixture as the toolkit made it and as a panel.
const className = 'KestrioPanelFixture';
const asMade = {
  preventsActivation: false,
  hasTitledStyle: true,
  hasNonactivatingPanelMask: false,
  isNSPanel: false,
  className,
};
const asPanel = {
  preventsActivation: true,
  hasTitledStyle: true,
  hasNonactivatingPanelMask: true,
  isNSPanel: true,
  className,
};

function focusProperties(id) {
  return {
    type: property(id, '_NET_WM_WINDOW_TYPE'),
    protocols: (property(id, 'WM_PROTOCOLS') ?? []).sort(),
    input: run('xprop', '-id', String(id), 'WM_HINTS').match(/input focus: (\w+)/)?.[1] ?? null,
    state: (property(id, '_NET_WM_STATE') ?? []).sort(),
    userTime: property(id, '_NET_WM_USER_TIME'),
  };
}

test('an unmapped window becomes a panel and, undone, gets back what it had', async (t) => {
  // GTK writes WM_HINTS only when it shows a window: the second one was shown and hidden first.
  const cases = [
    ['a plain window never shown', [], false, ['_NET_WM_WINDOW_TYPE_NORMAL'], null],
    [
      'a dialog that refuses the focus, shown once',
      ['--dialog', '--no-focus'],
      true,
      ['_NET_WM_WINDOW_TYPE_DIALOG'],
      'False',
    ],
  ];
  for (const [what, options, showFirst, type, input] of cases) {
    const window = await startFixture(t, ...options);
    if (showFirst) {
      window.send('map');
      await window.next('mapped');
      window.send('unmap');
      await window.next('unmapped');
      await eventually(
        () => property(window.id, 'WM_STATE') === null,
        'the window manager letting go',
      );
    }
    const before = focusProperties(window.id);
    assert.deepEqual(before.type, type, what);
    assert.equal(before.input, input, what);
    assert.ok(before.protocols.includes('WM_TAKE_FOCUS'), what);
    assert.deepEqual(plugin.inspect(window.handle), asMade, what);

    assert.equal(plugin.setPreventsActivation(window.handle, true), true, what);
    assert.deepEqual(plugin.inspect(window.handle), asPanel, what);
    const panel = focusProperties(window.id);
    assert.deepEqual(panel.type, ['_NET_WM_WINDOW_TYPE_UTILITY'], what);
    assert.equal(panel.input, 'False', what);
    assert.ok(!panel.protocols.includes('WM_TAKE_FOCUS'), what);
    assert.deepEqual(panel.state, ['_NET_WM_STATE_SKIP_PAGER', '_NET_WM_STATE_SKIP_TASKBAR'], what);
    assert.deepEqual(panel.userTime, ['0'], what);
    const saved = property(window.id, '_KESTRIO_PANEL_SAVED');
    assert.ok(saved, what);

    // Asked twice, the record of what was there before is not overwritten with the panel's.
    assert.equal(plugin.setPreventsActivation(window.handle, true), true, what);
    assert.deepEqual(property(window.id, '_KESTRIO_PANEL_SAVED'), saved, what);

    assert.equal(plugin.setPreventsActivation(window.handle, false), true, what);
    assert.deepEqual(plugin.inspect(window.handle), asMade, what);
    assert.deepEqual(focusProperties(window.id), before, what);
    assert.equal(property(window.id, '_KESTRIO_PANEL_SAVED'), null, what);
    // Undoing what is not a panel changes nothing.
    assert.equal(plugin.setPreventsActivation(window.handle, false), true, what);
    assert.deepEqual(focusProperties(window.id), before, what);
  }
});

test('a panel over the focused editor takes no focus when shown or clicked', async (t) => {
  const editor = await startEditor(t);
  const window = await startFixture(t);
  const show = async () => {
    window.send('map');
    await window.next('mapped');
    await sleep(500); // time for the window manager to have focused it, if it were to
  };
  const clickPanel = async () => {
    click(window.id);
    await window.next('pressed');
    await sleep(500);
  };

  assert.equal(plugin.setPreventsActivation(window.handle, true), true);
  await show();
  assert.equal(activeWindow(), editor.id, 'shown');
  // GTK wrote its own WM_HINTS as it showed the window, input true: the plug-in reports it, and
  // the host's call after showing puts the panel's back.
  assert.deepEqual(plugin.inspect(window.handle), { ...asPanel, hasNonactivatingPanelMask: false });
  assert.equal(plugin.setPreventsActivation(window.handle, true), true);
  assert.deepEqual(plugin.inspect(window.handle), asPanel);
  await eventually(
    () => focusProperties(window.id).state.includes('_NET_WM_STATE_SKIP_TASKBAR'),
    'the window manager taking skip-taskbar',
  );
  await clickPanel();
  assert.equal(activeWindow(), editor.id, 'clicked');
  run('xdotool', 'type', '--delay', '40', 'past the panel');
  run('xdotool', 'key', 'ctrl+s');
  await eventually(
    () => fs.readFileSync(editor.file, 'utf8') === 'past the panel',
    'the editor saving the keys',
  );

  // Undone while mapped, through the window manager: a click focuses the window again.
  assert.equal(plugin.setPreventsActivation(window.handle, false), true);
  assert.deepEqual(plugin.inspect(window.handle), asMade);
  await eventually(
    () => focusProperties(window.id).state.length === 0,
    'the window manager dropping skip-taskbar',
  );
  click(window.id);
  await window.next('pressed');
  await eventually(() => activeWindow() === window.id, 'the click focusing the window');

  // Made a panel again while mapped, then hidden and shown again.
  await editor.focus();
  assert.equal(plugin.setPreventsActivation(window.handle, true), true);
  assert.deepEqual(plugin.inspect(window.handle), asPanel);
  await clickPanel();
  assert.equal(activeWindow(), editor.id, 'clicked after being made a panel while mapped');
  window.send('unmap');
  await window.next('unmapped');
  await show();
  assert.equal(activeWindow(), editor.id, 'shown again');
});

test('handles that name no window of the display give the documented errors', async (t) => {
  const window = await startFixture(t);
  const gone = window.id;
  window.send('quit');
  await window.exited;
  const root = Number(run('xwininfo', '-root').match(/Window id: (0x[0-9a-f]+)/)[1]);
  const unknown = [
    ['an id no window has', handleOf(0x7fffffff)],
    ['the id of a window that was destroyed', handleOf(gone)],
    ['all bits set', Buffer.alloc(8, 0xff)],
  ];
  for (const [what, handle] of unknown) {
    for (const call of [
      () => plugin.inspect(handle),
      () => plugin.setPreventsActivation(handle, true),
    ]) {
      assert.throws(call, { code: UNKNOWN, message: NOT_A_WINDOW, constructor: Error }, what);
    }
  }
  assert.throws(() => plugin.inspect(handleOf(window.id).subarray(0, 4)), {
    constructor: TypeError,
    message: 'expected BrowserWindow.getNativeWindowHandle() buffer',
  });
  // The desktop itself is a window, but no application's.
  assert.throws(() => plugin.setPreventsActivation(handleOf(root), true), {
    constructor: Error,
    message: 'native window handle does not resolve to an NSWindow',
  });

  // The process lives on, and so does its connection.
  const alive = await startFixture(t);
  assert.deepEqual(plugin.inspect(alive.handle), asMade);
});

test('without a display every handle is unknown, with a message that says so', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  const probe = `
    const plugin = require(${JSON.stringify(pluginPath)});
    try { plugin.inspect(Buffer.from(${JSON.stringify([...handleOf(0x400001)])})); } catch (error) {
      console.log(JSON.stringify([error.code, error.message]));
    }`;
  const out = execFileSync(process.execPath, ['-e', probe], { env, encoding: 'utf8' });
  assert.deepEqual(JSON.parse(out), [UNKNOWN, NO_DISPLAY]);
});
