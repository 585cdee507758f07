'use strict';
// The package's entries as a host reaches them: by name, through the exports map, from CommonJS
// and from an ES module; binaries found by platform, the plug-in loaded only when used.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { helperPath, exportNames } = require('./support');

const packageDir = path.join(__dirname, '..');
const pluginPath =
  process.env.KESTRIO_PANEL_ACTIVATION_NODE ??
  path.join(
    packageDir,
    '..',
    '..',
    'build',
    'default',
    'panel-activation',
    'kestrio-panel-activation.node',
  );
const platformDir = `${process.platform}-${process.arch}`;

// A host project with a copy of the package's JavaScript (no binaries) in node_modules.
function hostWithPackage(t) {
  const host = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-entries-'));
  t.after(() => fs.rmSync(host, { recursive: true, force: true }));
  const installed = path.join(host, 'node_modules', 'kestrio-native');
  for (const entry of [
    'package.json',
    'index.js',
    'index.mjs',
    'index.d.ts',
    'index.d.mts',
    'lib',
    'scripts/install.js',
  ]) {
    fs.cpSync(path.join(packageDir, entry), path.join(installed, entry), { recursive: true });
  }
  return { host, installed };
}

// Runs a script in the host project; resolves with what it printed as JSON.
function run(host, file, source) {
  fs.writeFileSync(path.join(host, file), source);
  return JSON.parse(execFileSync(process.execPath, [file], { cwd: host, encoding: 'utf8' }));
}

// The package's file names on this platform: the real desktop's helper an install needs, and the
// simulated desktop's.
const helperFile = process.platform === 'darwin' ? 'kestrio-mac-helper' : 'kestrio-mac-helper-x11';
const simulatedFile = 'kestrio-mac-helper-simulated';

const probeWith = (options) => `
  const report = { names: Object.keys(native).sort() };
  try { native.inspect(Buffer.alloc(8)); } catch (error) { report.inspect = [error.code, error.message]; }
  native.startHelper(${JSON.stringify(options)}).then(
    async (helper) => { report.ping = await helper.ping(); await helper.close(); },
    (error) => { report.start = [error.code, error.message, error instanceof native.HelperError]; },
  ).then(() => console.log(JSON.stringify(report)));
`;
const probe = probeWith({ timeoutMs: 5000 });
const simulatedProbe = probeWith({ timeoutMs: 5000, desktop: 'simulated' });

test('CommonJS and ES module hosts get the same named exports, without binaries too', async (t) => {
  const { host } = hostWithPackage(t);
  const required = run(host, 'host.cjs', `const native = require('kestrio-native');${probe}`);
  const imported = run(
    host,
    'host.mjs',
    `import * as all from 'kestrio-native'; import { inspect, startHelper } from 'kestrio-native';
     const native = { ...all }; delete native.default;
     if (native.inspect !== inspect || native.startHelper !== startHelper) throw new Error('not the same');
     ${probe}`,
  );
  for (const [entry, report] of [
    ['require', required],
    ['import', imported],
  ]) {
    assert.deepEqual(report.names, exportNames, entry);
    // Loading the entry needed neither binary; using one names the way to build it.
    assert.equal(report.inspect[0], 'ERR_KESTRIO_NOT_BUILT', entry);
    assert.match(report.inspect[1], /Run `npm rebuild kestrio-native`/, entry);
    assert.equal(report.start[0], 'not_built', entry);
    assert.match(report.start[1], /Run `npm rebuild kestrio-native`/, entry);
    assert.equal(report.start[2], true, `${entry}: a HelperError`);
  }
});

// Puts the built binaries where a prebuilt package has them.
function addPrebuilds(installed) {
  const prebuilt = path.join(installed, 'prebuilds', platformDir);
  fs.mkdirSync(prebuilt, { recursive: true });
  fs.copyFileSync(helperPath, path.join(prebuilt, simulatedFile));
  fs.chmodSync(path.join(prebuilt, simulatedFile), 0o755);
  fs.copyFileSync(pluginPath, path.join(prebuilt, 'kestrio-panel-activation.node'));
}

test('binaries under prebuilds/<platform>-<arch>/ are used', async (t) => {
  const { host, installed } = hostWithPackage(t);
  addPrebuilds(installed);
  const report = run(
    host,
    'host.cjs',
    `const native = require('kestrio-native');${simulatedProbe}`,
  );
  assert.equal(report.inspect[1], 'native window handle does not resolve to an NSWindow');
  assert.deepEqual(report.ping, { pong: true });
});

test('under Electron, binaries unpacked beside the asar archive are used', async (t) => {
  // The archive's copy has the files listed but unusable; the unpacked copy has the real ones.
  const { host } = hostWithPackage(t);
  const app = path.join(host, 'app.asar');
  fs.mkdirSync(app);
  fs.renameSync(path.join(host, 'node_modules'), path.join(app, 'node_modules'));
  const inArchive = path.join(app, 'node_modules', 'kestrio-native');
  const prebuilt = path.join(inArchive, 'prebuilds', platformDir);
  fs.mkdirSync(prebuilt, { recursive: true });
  fs.writeFileSync(path.join(prebuilt, simulatedFile), '');
  fs.writeFileSync(path.join(prebuilt, 'kestrio-panel-activation.node'), '');
  addPrebuilds(path.join(host, 'app.asar.unpacked', 'node_modules', 'kestrio-native'));
  const report = run(
    host,
    'host.cjs',
    `Object.defineProperty(process.versions, 'electron', { value: '30.1.0' });
     const native = require('./app.asar/node_modules/kestrio-native');${simulatedProbe}`,
  );
  assert.equal(report.inspect[1], 'native window handle does not resolve to an NSWindow');
  assert.deepEqual(report.ping, { pong: true });
});

test('the helper is chosen by the desktop session, or by the desktop the host names', (t) => {
  if (process.platform !== 'linux') return t.skip('a Mac has one helper');
  const { installed } = hostWithPackage(t);
  const { chooseHelper } = require(path.join(installed, 'lib', 'desktop.js'));
  const prebuilt = path.join(installed, 'prebuilds', platformDir);
  const x11 = { DISPLAY: ':5' };
  const wayland = { WAYLAND_DISPLAY: 'wayland-1' };
  const simulatedDesktop = { apps: [] };
  // [what, env, options, desktops with a helper, strict, expected desktop / fallback / error]
  const cases = [
    ['an X11 session', x11, {}, ['x11'], true, { desktop: 'x11' }],
    [
      'a Wayland session',
      { ...wayland, ...x11 },
      {},
      ['x11', 'wayland'],
      true,
      { desktop: 'wayland' },
    ],
    [
      'a Wayland session by its type',
      { XDG_SESSION_TYPE: 'wayland', ...x11 },
      {},
      ['x11', 'wayland'],
      true,
      { desktop: 'wayland' },
    ],
    [
      'Wayland without its helper',
      { ...wayland, ...x11 },
      {},
      ['x11'],
      true,
      { desktop: 'x11', fallback: 'wayland' },
    ],
    ['Wayland without its helper or XWayland', wayland, {}, ['x11'], true, { error: 'not_built' }],
    ['no display', {}, {}, ['x11'], true, { error: 'no_display' }],
    ['no display, a one-shot mode', {}, {}, ['x11'], false, { desktop: 'x11' }],
    ['no display and no helper', {}, {}, [], true, { error: 'not_built' }],
    [
      'X11 named without DISPLAY',
      wayland,
      { desktop: 'x11' },
      ['x11'],
      true,
      { error: 'no_display' },
    ],
    [
      'Wayland named without WAYLAND_DISPLAY',
      x11,
      { desktop: 'wayland' },
      ['x11', 'wayland'],
      true,
      { error: 'no_display' },
    ],
    [
      'Wayland named, no helper',
      { ...wayland, ...x11 },
      { desktop: 'wayland' },
      ['x11'],
      true,
      { error: 'not_built' },
    ],
    [
      'the simulated desktop named',
      x11,
      { desktop: 'simulated' },
      ['x11', 'simulated'],
      true,
      { desktop: 'simulated' },
    ],
    [
      'a simulated desktop given',
      {},
      { simulatedDesktop },
      ['simulated'],
      true,
      { desktop: 'simulated' },
    ],
    [
      'the simulated helper missing',
      {},
      { simulatedDesktop },
      ['x11'],
      true,
      { error: 'not_built' },
    ],
    [
      'an unknown desktop',
      x11,
      { desktop: 'mir' },
      ['x11'],
      true,
      { error: 'ERR_INVALID_ARG_VALUE' },
    ],
    [
      'a desktop not a string',
      x11,
      { desktop: 11 },
      ['x11'],
      true,
      { error: 'ERR_INVALID_ARG_TYPE' },
    ],
    [
      'X11 with a simulated desktop',
      x11,
      { desktop: 'x11', simulatedDesktop },
      ['x11', 'simulated'],
      true,
      { error: 'ERR_INVALID_ARG_VALUE' },
    ],
  ];
  for (const [what, env, options, present, strict, expected] of cases) {
    fs.rmSync(prebuilt, { recursive: true, force: true });
    fs.mkdirSync(prebuilt, { recursive: true });
    for (const desktop of present) {
      fs.writeFileSync(path.join(prebuilt, `kestrio-mac-helper-${desktop}`), '');
    }
    let chosen;
    try {
      chosen = chooseHelper({ ...options, env }, { strict });
    } catch (error) {
      assert.equal(error.code, expected.error, `${what}: ${error.message}`);
      continue;
    }
    assert.equal(expected.error, undefined, `${what}: chose ${chosen.desktop}`);
    assert.equal(chosen.desktop, expected.desktop, what);
    assert.equal(path.basename(chosen.path), `kestrio-mac-helper-${expected.desktop}`, what);
    assert.equal(chosen.fallback?.from, expected.fallback, what);
  }
});

test('startHelper rejects without a display, with a HelperError saying so', async (t) => {
  if (process.platform !== 'linux') return t.skip('a Mac has one helper');
  const { installed } = hostWithPackage(t);
  const prebuilt = path.join(installed, 'prebuilds', platformDir);
  fs.mkdirSync(prebuilt, { recursive: true });
  fs.writeFileSync(path.join(prebuilt, helperFile), '');
  const native = require(installed);
  const env = { PATH: process.env.PATH };
  await assert.rejects(native.startHelper({ env }), (error) => {
    assert.ok(error instanceof native.HelperError);
    assert.equal(error.code, 'no_display');
    assert.match(error.message, /neither WAYLAND_DISPLAY nor DISPLAY is set/);
    return true;
  });
  // A wrong option still throws at once, as every option does.
  assert.throws(() => native.startHelper({ env, desktop: 'mir' }), {
    code: 'ERR_INVALID_ARG_VALUE',
  });
});

// A stand-in for cmake-js that leaves what a real build leaves: the binaries and intermediates.
const fakeCmakeJs = `
  const fs = require('node:fs');
  fs.mkdirSync('build/Release', { recursive: true });
  fs.mkdirSync('build/CMakeFiles/kestrio.dir', { recursive: true });
  fs.writeFileSync('build/CMakeFiles/kestrio.dir/main.cpp.o', 'object');
  fs.writeFileSync('build/CMakeCache.txt', 'cache');
  for (const name of [${JSON.stringify(helperFile)}, 'kestrio-panel-activation.node']) {
    fs.writeFileSync('build/Release/' + name, 'binary ' + name);
  }
  console.log('[2/2] Linking ' + process.argv.slice(2).join(' '));
`;

test('the install step: nothing with prebuilds, else a build from source that keeps only the binaries', async (t) => {
  const cases = [
    ['prebuilt', { prebuilt: true, cmakeJs: true }, 0, /^$/, []],
    [
      'no prebuilds, no cmake-js',
      { prebuilt: false, cmakeJs: false },
      1,
      /needs cmake-js: run `npm install --save-dev cmake-js`, then `npm rebuild kestrio-native`/,
      [],
    ],
    [
      'no prebuilds, cmake-js installed',
      { prebuilt: false, cmakeJs: true },
      0,
      /building from source[^]*\[2\/2\] Linking build --out build[^]*built in \d+ s/,
      ['Release', `Release/${helperFile}`, 'Release/kestrio-panel-activation.node'],
    ],
  ];
  for (const [what, { prebuilt, cmakeJs }, status, output, left] of cases) {
    const { host, installed } = hostWithPackage(t);
    if (prebuilt) {
      const dir = path.join(installed, 'prebuilds', platformDir);
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(path.join(dir, helperFile), '');
      fs.writeFileSync(path.join(dir, 'kestrio-panel-activation.node'), '');
    }
    if (cmakeJs) {
      const bin = path.join(host, 'node_modules', 'cmake-js', 'bin');
      fs.mkdirSync(bin, { recursive: true });
      fs.writeFileSync(path.join(bin, 'cmake-js'), fakeCmakeJs);
      fs.writeFileSync(path.join(bin, '..', 'package.json'), '{"name": "cmake-js"}');
    }
    const install = spawnSync(process.execPath, ['scripts/install.js'], {
      cwd: installed,
      encoding: 'utf8',
    });
    assert.equal(install.status, status, `${what}: ${install.stderr}`);
    assert.match(install.stderr, output, what);
    const build = path.join(installed, 'build');
    const files = fs.existsSync(build)
      ? fs
          .readdirSync(build, { recursive: true })
          .map((file) => file.split(path.sep).join('/'))
          .sort()
      : [];
    assert.deepEqual(files, left, what);
  }
});

test('the declarations compile in a strict TypeScript host, ESM and CommonJS', (t) => {
  let tsc;
  try {
    tsc = require.resolve('typescript/bin/tsc');
  } catch {
    return t.skip('typescript is not installed here (npm install in this package adds it)');
  }
  execFileSync(process.execPath, [tsc, '-p', path.join(__dirname, 'types')], {
    encoding: 'utf8',
    stdio: 'pipe',
  });
});
