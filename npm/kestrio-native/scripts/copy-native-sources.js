'use strict';
// Before `npm pack`: copies the sources the native build needs from the repository into native/,
// so that the tarball builds on its own. With --remove (after packing): deletes the copy.
const fs = require('node:fs');
const path = require('node:path');

const target = path.join(__dirname, '..', 'native');
const repository = path.join(__dirname, '..', '..', '..');
const sources = ['CMakeLists.txt', 'cmake', 'main', 'panel-activation'];

fs.rmSync(target, { recursive: true, force: true });
if (!process.argv.includes('--remove')) {
  for (const entry of sources) {
    fs.cpSync(path.join(repository, entry), path.join(target, entry), { recursive: true });
  }
}
