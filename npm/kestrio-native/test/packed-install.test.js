'use strict';
// What a host does: pack the package (which puts this platform's prebuilt binaries into it),
// install the tarball into an empty project, then use it from CommonJS, from an ES module, from
// a strict TypeScript host, and run the README's simulated-desktop example as written. Inside an
// X11 session (scripts/x11-session.sh) the installed package also drives a real editor, and the
// Linux helpers are checked against the libraries a desktop has.
// KESTRIO_PREBUILD_FROM and KESTRIO_PREBUILD_SIMULATED_FROM name the builds whose binaries are
// packed (default: the project's x11 and default builds, when they exist; else packing builds
// them).
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { desktop, exportNames } = require('./support');
const { startMousepad } = require('./x11-editor');

const packageDir = path.join(__dirname, '..');
const builds = path.join(packageDir, '..', '..', 'build');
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

// An example of the README's, run as written in a CommonJS host: the first in its section.
function readmeExample(heading = '## The simulated desktop') {
  const readme = fs.readFileSync(path.join(packageDir, 'README.md'), 'utf8');
  const section = readme.slice(readme.indexOf(heading));
  const block = /```js\n([^]*?)```/.exec(section);
  assert.ok(block, 'the README has its simulated-desktop example');
  return block[1];
}

// The packed and installed package, shared by the tests below.
let installation;
const linux = process.platform === 'linux';
const helperFiles = linux
  ? ['kestrio-mac-helper-x11', 'kestrio-mac-helper-simulated']
  : ['kestrio-mac-helper'];

before(async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-native-'));
  const env = { ...process.env };
  for (const [variable, build] of [
    ['KESTRIO_PREBUILD_FROM', linux ? 'x11' : 'macos'],
    ['KESTRIO_PREBUILD_SIMULATED_FROM', 'default'],
  ]) {
    if (!env[variable] && fs.existsSync(path.join(builds, build, 'main'))) {
      env[variable] = path.join(builds, build);
    }
  }
  const t = { diagnostic: (line) => console.error(`# ${line}`) };
  const packed = JSON.parse(
    timed(t, 'npm', ['pack', '--json', '--pack-destination', work], packageDir, env).output,
  )[0];
  const host = path.join(work, 'host');
  fs.mkdirSync(host);
  fs.writeFileSync(path.join(host, 'package.json'), '{"name": "host", "private": true}\n');
  const tarball = path.join(work, packed.filename);
  const install = timed(t, 'npm', ['install', '--no-audit', '--no-fund', tarball], host);
  installation = {
    work,
    packed,
    host,
    installSeconds: install.seconds,
    installed: path.join(host, 'node_modules', 'kestrio-native'),
    prebuilt: path.join(host, 'node_modules', 'kestrio-native', 'prebuilds', platformDir),
  };
});
after(() => installation && fs.rmSync(installation.work, { recursive: true, force: true }));

// Runs a script of the host's; returns what it printed as JSON.
function runHost(t, file, source, env = process.env) {
  fs.writeFileSync(path.join(installation.host, file), source);
  return JSON.parse(timed(t, process.execPath, [file], installation.host, env).output);
}

test(
  'the packed tarball installs its prebuilt binaries and serves every kind of host',
  { timeout: 45 * 60 * 1000 },
  async (t) => {
    const { packed, host, installed } = installation;
    t.diagnostic(
      `package: ${(packed.size / 1e6).toFixed(2)} MB packed, ` +
        `${(packed.unpackedSize / 1e6).toFixed(2)} MB unpacked, ${packed.files.length} files`,
    );
    assert.ok(packed.size < 15e6, `the package stays under 15 MB: ${packed.size} bytes`);
    const files = packed.files.map((file) => file.path);
    for (const needed of [
      'index.js',
      'index.mjs',
      'index.d.ts',
      'index.d.mts',
      'lib/helper.js',
      'lib/desktop.js',
      'scripts/install.js',
      ...helperFiles.map((file) => `prebuilds/${platformDir}/${file}`),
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
    t.diagnostic(`prebuilt install: ${installation.installSeconds.toFixed(1)} s`);
    assert.ok(!fs.existsSync(path.join(installed, 'build')), 'nothing was built at install');
    assert.ok(!fs.existsSync(path.join(host, 'node_modules', 'cmake-js')), 'no cmake-js installed');

    // CommonJS and ES module hosts: the same exports, the helper and the plug-in both usable.
    const use = `
      const report = { names: Object.keys(native).filter((name) => name !== 'default').sort() };
      try { native.inspect(Buffer.alloc(8)); } catch (error) { report.inspect = error.message; }
      try { native.inspect(Buffer.alloc(4)); } catch (error) { report.shortHandle = error.name; }
      const helper = await native.startHelper({ simulatedDesktop: ${JSON.stringify(desktop)} });
      report.desktop = helper.desktopSession.desktop;
      const { focusTargetId } = await helper.context();
      report.inserted = (await helper.insertText(' there', { expectedTargetId: focusTargetId })).inserted;
      report.value = (await helper.desktop.waitForState({ focusedValue: 'Hello there world' })).focusedValue;
      report.exit = await helper.close();
      console.log(JSON.stringify(report));
    `;
    for (const [file, source] of [
      ['host.cjs', `const native = require('kestrio-native');\n(async () => {${use}})();\n`],
      ['host.mjs', `import * as native from 'kestrio-native';\n${use}`],
    ]) {
      assert.deepEqual(
        runHost(t, file, source),
        {
          names: exportNames,
          inspect: 'native window handle does not resolve to an NSWindow',
          shortHandle: 'TypeError',
          desktop: linux ? 'simulated' : 'macos',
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

// What a Linux helper may link: the X11, D-Bus and keymap (xkbcommon, for typed text) client
// libraries every desktop has, and the C and C++ runtimes.
const desktopLibraries = new Set([
  'libX11.so.6',
  'libXi.so.6',
  'libXtst.so.6',
  'libXfixes.so.3',
  'libdbus-1.so.3',
  'libxkbcommon.so.0',
  'libxcb.so.1',
  'libstdc++.so.6',
  'libgcc_s.so.1',
  'libm.so.6',
  'libc.so.6',
  'ld-linux-x86-64.so.2',
]);

const needed = (file) =>
  [
    ...execFileSync('readelf', ['-d', file], { encoding: 'utf8' }).matchAll(
      /\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g,
    ),
  ].map((match) => match[1]);

test('the Linux binaries need only the libraries a desktop has', { skip: !linux }, (t) => {
  for (const file of ['kestrio-mac-helper-x11', 'kestrio-panel-activation.node']) {
    const libraries = needed(path.join(installation.prebuilt, file));
    t.diagnostic(`${file}: ${libraries.join(' ')}`);
    assert.deepEqual(
      libraries.filter((library) => !desktopLibraries.has(library)),
      [],
      `${file} needs only desktop libraries`,
    );
  }
});

// A host whose system lacks the X11 libraries, as in a container: the libraries folder is
// replaced, in a mount namespace of the host's own, by a copy without them.
test(
  'without the X11 libraries, startHelper names what is missing',
  {
    skip: !linux
      ? 'Linux only'
      : process.getuid() !== 0
        ? 'needs root, for a mount namespace'
        : false,
  },
  (t) => {
    const libraries = '/usr/lib/x86_64-linux-gnu';
    const stripped = path.join(installation.work, 'libraries');
    const script = `
      set -e
      cp -al ${libraries} ${stripped}
      rm -f ${stripped}/libX11.so.6* ${stripped}/libXtst.so.6*
      mount --bind ${stripped} ${libraries}
      exec ${process.execPath} missing.cjs`;
    fs.writeFileSync(
      path.join(installation.host, 'missing.cjs'),
      `const native = require('kestrio-native');
       native.startHelper({ desktop: 'x11', env: { ...process.env, DISPLAY: ':0' } }).then(
         (helper) => { console.log(JSON.stringify({ started: true })); return helper.close(); },
         (error) => console.log(JSON.stringify({ code: error.code, message: error.message,
                                                 libraries: error.libraries })),
       );`,
    );
    const run = spawnSync('unshare', ['--mount', 'sh', '-c', script], {
      cwd: installation.host,
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    assert.equal(run.status, 0, run.stderr);
    const report = JSON.parse(run.stdout);
    t.diagnostic(report.message);
    assert.equal(report.code, 'missing_library');
    assert.deepEqual(report.libraries.sort(), ['libX11.so.6', 'libXtst.so.6']);
    assert.match(report.message, /apt install libx11-6 libxtst6|apt install libxtst6 libx11-6/);
  },
);

// On the X11 session the installed package's default helper is the real one.
test(
  'on an X11 session, startHelper() with no option inserts into a real editor',
  { skip: linux && process.env.DISPLAY ? false : 'needs an X11 session (scripts/x11-session.sh)' },
  async (t) => {
    const editor = await startMousepad(t);
    const use = (text) => `
      const helper = await native.startHelper();
      const report = { desktop: helper.desktopSession.desktop };
      report.inserted = (await helper.insertText(${JSON.stringify(text)})).inserted;
      // The editor shows the text a moment after its paste.
      for (let tries = 0; tries < 100; ++tries) {
        report.field = (await helper.fieldContext()).fullFieldContent;
        if (report.field?.includes(${JSON.stringify(text)})) break;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      report.exit = await helper.close();
      console.log(JSON.stringify(report));
    `;
    let expected = '';
    for (const [file, text, source] of [
      [
        'x11.cjs',
        'From CommonJS. ',
        (body) => `const native = require('kestrio-native');\n(async () => {${body}})();\n`,
      ],
      [
        'x11.mjs',
        'From an ES module. ',
        (body) => `import * as native from 'kestrio-native';\n${body}`,
      ],
    ]) {
      await editor.activate();
      expected += text;
      assert.deepEqual(
        runHost(t, file, source(use(text))),
        { desktop: 'x11', inserted: true, field: expected, exit: 0 },
        file,
      );
    }
    // The README's Linux example, as written.
    await editor.activate();
    fs.writeFileSync(path.join(installation.host, 'readme-linux.cjs'), readmeExample('## Linux'));
    const printed = timed(t, process.execPath, ['readme-linux.cjs'], installation.host).output;
    assert.equal(printed, 'x11\n');
    assert.equal(await editor.text(), `${expected}Hello from Linux`);

    // Without a display the host is told so, not handed an exit status.
    const { DISPLAY: _display, ...withoutDisplay } = process.env;
    assert.deepEqual(
      runHost(
        t,
        'no-display.cjs',
        `require('kestrio-native').startHelper().then(
           () => console.log('{"started": true}'),
           (error) => console.log(JSON.stringify({ code: error.code, helperError: error instanceof require('kestrio-native').HelperError })));`,
        withoutDisplay,
      ),
      { code: 'no_display', helperError: true },
    );
  },
);

// The plug-in as the installed package gives it: the X11 panel tests, run against the package's
// setPreventsActivation and inspect.
test(
  "on an X11 session, the installed package's plug-in makes a GTK window a panel",
  { skip: linux && process.env.DISPLAY ? false : 'needs an X11 session (scripts/x11-session.sh)' },
  (t) => {
    const tests = path.join(packageDir, '..', '..', 'tests', 'panel-activation', 'x11.test.js');
    const run = spawnSync(process.execPath, ['--test', tests], {
      env: { ...process.env, KESTRIO_PANEL_ACTIVATION_NODE: installation.installed },
      encoding: 'utf8',
    });
    t.diagnostic(
      run.stdout
        .split('\n')
        .filter((line) => /^# (pass|fail)/.test(line))
        .join(', '),
    );
    assert.equal(run.status, 0, run.stdout + run.stderr);
  },
);
