'use strict';
// What a host does: pack the package, install the tarball into an empty project (which builds
// the helper and the plug-in), then use it. Slow: it builds everything once more.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { desktop } = require('./support');

const packageDir = path.join(__dirname, '..');

// Runs a command, reporting how long it took.
function timed(t, file, args, cwd) {
  const startedAt = Date.now();
  const output = execFileSync(file, args, {
    cwd,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  t.diagnostic(`${[file, ...args].join(' ')}: ${((Date.now() - startedAt) / 1000).toFixed(1)} s`);
  return output;
}

test(
  'the packed tarball installs, builds and serves a host',
  { timeout: 45 * 60 * 1000 },
  async (t) => {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-native-'));
    t.after(() => fs.rmSync(work, { recursive: true, force: true }));
    const packed = JSON.parse(
      timed(t, 'npm', ['pack', '--json', '--pack-destination', work], packageDir),
    );
    const files = packed[0].files.map((file) => file.path);
    for (const needed of [
      'index.js',
      'index.d.ts',
      'lib/helper.js',
      'CMakeLists.txt',
      'native/CMakeLists.txt',
      'native/cmake/macos_target.cmake',
      'native/main/main/main.cpp',
      'native/panel-activation/module.cpp',
    ]) {
      assert.ok(files.includes(needed), `${needed} is packed`);
    }
    assert.ok(
      !files.some((file) => file.startsWith('test/') || file.startsWith('build/')),
      files.join(' '),
    );
    assert.ok(!fs.existsSync(path.join(packageDir, 'native')), 'packing leaves no copy behind');

    const host = path.join(work, 'host');
    fs.mkdirSync(host);
    fs.writeFileSync(path.join(host, 'package.json'), '{"name": "host", "private": true}\n');
    timed(
      t,
      'npm',
      ['install', '--no-audit', '--no-fund', path.join(work, packed[0].filename)],
      host,
    );

    const script = `
    const assert = require('node:assert/strict');
    const native = require('kestrio-native');
    (async () => {
      assert.deepEqual(Object.keys(native), ['startHelper', 'setPreventsActivation', 'inspect']);
      assert.throws(() => native.inspect(Buffer.alloc(4)), TypeError);
      const helper = await native.startHelper({ simulatedDesktop: ${JSON.stringify(desktop)} });
      const context = await helper.context();
      const inserted = await helper.insertText(' there', { expectedTargetId: context.focusTargetId });
      // The reply means the application read the text; its field shows it a moment later.
      let value;
      for (let tries = 0; tries < 200 && value !== 'Hello there world'; ++tries) {
        if (tries) await new Promise((resolve) => setTimeout(resolve, 10));
        value = (await helper.desktop.op({ op: 'state' })).focusedValue;
      }
      console.log(JSON.stringify({ context, inserted, value, exit: await helper.close() }));
    })().catch((error) => { console.error(error); process.exit(1); });
  `;
    fs.writeFileSync(path.join(host, 'host.js'), script);
    const result = JSON.parse(timed(t, process.execPath, ['host.js'], host));
    assert.equal(result.context.appName, 'Notes');
    assert.equal(result.inserted.inserted, true);
    assert.equal(result.value, 'Hello there world');
    assert.equal(result.exit, 0);
  },
);
