'use strict';
// What a host does: pack the package (which puts this platform's prebuilt binaries into it),
// install the tarball into an empty project, then use it from CommonJS, from an ES module, from
// a strict TypeScript host, and run the README's simulated-desktop example as written.
// KESTRIO_PREBUILD_FROM names the build whose binaries are packed (default: the project's
// default build, when it exists; else packing builds them).
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { desktop, exportNames } = require('./support');

const packageDir = path.join(__dirname, '..');
const defaultBuild = path.join(packageDir, '..', '..', 'build', 'default');
const platformDir = `${process.platform}-${process.arch}`;

// Runs a command, reporting how long it took; returns its output and its time in seconds.
function timed(t, file, args, cwd, env = process.env) {
  const startedAt = Date.now();
  const output = execFileSync(file, args, {
    cwd,
    env,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const seconds = (Date.now() - startedAt) / 1000;
  t.diagnostic(`${[file, ...args].join(' ')}: ${seconds.toFixed(1)} s`);
  return { output, seconds };
}

// The README's simulated-desktop example, run as written in a CommonJS host.
function readmeExample() {
  const readme = fs.readFileSync(path.join(packageDir, 'README.md'), 'utf8');
  const section = readme.slice(readme.indexOf('## The simulated desktop'));
  const block = /```js\n([^]*?)```/.exec(section);
  assert.ok(block, 'the README has its simulated-desktop example');
  return block[1];
}

test(
  'the packed tarball installs its prebuilt binaries and serves every kind of host',
  { timeout: 45 * 60 * 1000 },
  async (t) => {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-native-'));
    t.after(() => fs.rmSync(work, { recursive: true, force: true }));
    const env = { ...process.env };
    if (!env.KESTRIO_PREBUILD_FROM && fs.existsSync(path.join(defaultBuild, 'main'))) {
      env.KESTRIO_PREBUILD_FROM = defaultBuild;
    }
    const packed = JSON.parse(
      timed(t, 'npm', ['pack', '--json', '--pack-destination', work], packageDir, env).output,
    )[0];
    t.diagnostic(
      `package: ${(packed.size / 1e6).toFixed(2)} MB packed, ` +
        `${(packed.unpackedSize / 1e6).toFixed(2)} MB unpacked, ${packed.files.length} files`,
    );
    const files = packed.files.map((file) => file.path);
    for (const needed of [
      'index.js',
      'index.mjs',
      'index.d.ts',
      'index.d.mts',
      'lib/helper.js',
      'scripts/install.js',
      `prebuilds/${platformDir}/kestrio-mac-helper`,
      `prebuilds/${platformDir}/kestrio-panel-activation.node`,
      'CMakeLists.txt',
      'native/CMakeLists.txt',
      'native/cmake/macos_target.cmake',
      'native/main/main/main.cpp',
      'native/panel-activation/module.cpp',
    ]) {
      assert.ok(files.includes(needed), `${needed} is packed`);
    }
    assert.ok(!files.some((file) => /^(test|build|node_modules)\//.test(file)), files.join(' '));
    for (const left of ['native', 'prebuilds']) {
      assert.ok(!fs.existsSync(path.join(packageDir, left)), `packing leaves no ${left}/ behind`);
    }

    const host = path.join(work, 'host');
    fs.mkdirSync(host);
    fs.writeFileSync(path.join(host, 'package.json'), '{"name": "host", "private": true}\n');
    const tarball = path.join(work, packed.filename);
    const install = timed(t, 'npm', ['install', '--no-audit', '--no-fund', tarball], host);
    t.diagnostic(`prebuilt install: ${install.seconds.toFixed(1)} s`);
    const installed = path.join(host, 'node_modules', 'kestrio-native');
    assert.ok(!fs.existsSync(path.join(installed, 'build')), 'nothing was built at install');
    assert.ok(!fs.existsSync(path.join(host, 'node_modules', 'cmake-js')), 'no cmake-js installed');

    // CommonJS and ES module hosts: the same exports, the helper and the plug-in both usable.
    const use = `
      const report = { names: Object.keys(native).filter((name) => name !== 'default').sort() };
      try { native.inspect(Buffer.alloc(8)); } catch (error) { report.inspect = error.message; }
      try { native.inspect(Buffer.alloc(4)); } catch (error) { report.shortHandle = error.name; }
      const helper = await native.startHelper({ simulatedDesktop: ${JSON.stringify(desktop)} });
      const { focusTargetId } = await helper.context();
      report.inserted = (await helper.insertText(' there', { expectedTargetId: focusTargetId })).inserted;
      report.value = (await helper.desktop.waitForState({ focusedValue: 'Hello there world' })).focusedValue;
      report.exit = await helper.close();
      console.log(JSON.stringify(report));
    `;
    fs.writeFileSync(
      path.join(host, 'host.cjs'),
      `const native = require('kestrio-native');\n(async () => {${use}})();\n`,
    );
    fs.writeFileSync(
      path.join(host, 'host.mjs'),
      `import * as native from 'kestrio-native';\n${use}`,
    );
    for (const file of ['host.cjs', 'host.mjs']) {
      const report = JSON.parse(timed(t, process.execPath, [file], host).output);
      assert.deepEqual(
        report,
        {
          names: exportNames,
          inspect: 'native window handle does not resolve to an NSWindow',
          shortHandle: 'TypeError',
          inserted: true,
          value: 'Hello there world',
          exit: 0,
        },
        file,
      );
    }

    // The README's example, thirty times over: the field is read only once it shows the text.
    fs.writeFileSync(
      path.join(host, 'readme.cjs'),
      `(async () => { for (let run = 0; run < 30; ++run) { ${readmeExample()} } })()` +
        `.catch((error) => { console.error(error); process.exit(1); });\n`,
    );
    const lines = timed(t, process.execPath, ['readme.cjs'], host).output.trim().split('\n');
    assert.deepEqual(lines, Array(30).fill('Hello there world'));

    // A strict TypeScript host, with the compiler and Node's types from the registry.
    timed(
      t,
      'npm',
      ['install', '--no-audit', '--no-fund', '--save-dev', 'typescript@5', '@types/node@20'],
      host,
    );
    for (const file of ['host.mts', 'host.cts', 'tsconfig.json']) {
      fs.copyFileSync(path.join(__dirname, 'types', file), path.join(host, file));
    }
    timed(
      t,
      process.execPath,
      [path.join('node_modules', 'typescript', 'bin', 'tsc'), '-p', '.'],
      host,
    );
  },
);
