'use strict';
// mousepad on the X11 session, started as on a new user's first run: an empty document, its
// settings in memory and its data in a scratch folder, so nothing of an earlier run comes back.
// Ended with the test.
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// xdotool's answer, or '' when it has none yet.
function xdotool(...args) {
  try {
    return execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
      .trim()
      .split('\n')
      .pop();
  } catch {
    return '';
  }
}

async function eventually(what, probe, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} within ${timeoutMs} ms`);
    await sleep(50);
  }
}

async function startMousepad(t) {
  const name = 'mousepad';
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `kestrio-${name}-`));
  const document = path.join(scratch, 'document.txt');
  fs.writeFileSync(document, '');
  const state = path.join(scratch, '.editor-state');
  const child = spawn(name, ['--disable-server', document], {
    env: {
      ...process.env,
      GSETTINGS_BACKEND: 'memory',
      XDG_DATA_HOME: path.join(state, 'data'),
      XDG_CONFIG_HOME: path.join(state, 'config'),
      XDG_STATE_HOME: path.join(state, 'state'),
    },
    stdio: 'ignore',
    detached: true,
  });
  t.after(() => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    fs.rmSync(scratch, { recursive: true, force: true });
  });
  const window = await eventually(`${name} showed no window`, () =>
    xdotool('search', '--onlyvisible', '--class', name),
  );
  let saved = '';
  const editor = {
    document,
    // The document's text, saved with Control+S; pressed again while the editor, busy with a
    // long paste, has not saved yet.
    async text() {
      await editor.activate();
      const deadline = Date.now() + 10000;
      for (;;) {
        xdotool('key', 'ctrl+s');
        for (let tries = 0; tries < 10; ++tries) {
          await sleep(100);
          const now = fs.readFileSync(document, 'utf8');
          if (now !== saved) return (saved = now);
        }
        if (Date.now() > deadline) return saved;
      }
    },
    async activate() {
      await eventually(`${name}'s window did not become active`, () => {
        xdotool('windowactivate', '--sync', window);
        return xdotool('getactivewindow') === window;
      });
      // Toolkits give the text view its focus just after the window is activated.
      await sleep(300);
    },
  };
  return editor;
}

module.exports = { startMousepad };
