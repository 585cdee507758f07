'use strict';
// The helper binary under test (CTest names the one its preset built) and a small desktop.
const path = require('node:path');

const helperPath =
  process.env.KESTRIO_HELPER ??
  path.join(__dirname, '..', '..', '..', 'build', 'default', 'main', 'kestrio-mac-helper');

const notesField = {
  id: 'f1',
  role: 'AXTextArea',
  value: 'Hello world',
  selection: [5, 0],
  frame: [120, 120, 760, 400],
};

// Notes takes pastes; Silent never reads the pasteboard, so an insertion there stays pending
// until the helper's own paste time-out.
const desktop = {
  trusted: true,
  dock: [0, 1012, 1440, 68],
  microphone: { status: 'not-determined', answer: 'granted' },
  apps: [
    {
      pid: 812,
      bundleId: 'com.example.notes',
      name: 'Notes',
      frontmost: true,
      paste: { mode: 'insert', delayMs: 5 },
      windows: [
        {
          id: 'w1',
          role: 'AXWindow',
          subrole: 'AXStandardWindow',
          frame: [100, 80, 800, 600],
          children: [notesField],
        },
      ],
    },
    {
      pid: 900,
      bundleId: 'com.example.silent',
      name: 'Silent',
      paste: { mode: 'ignore' },
      windows: [
        {
          id: 'w2',
          role: 'AXWindow',
          subrole: 'AXStandardWindow',
          frame: [0, 0, 400, 300],
          children: [
            {
              id: 'f2',
              role: 'AXTextField',
              value: '',
              selection: [0, 0],
              frame: [10, 10, 380, 30],
            },
          ],
        },
      ],
    },
  ],
  focused: 'f1',
};

// The package's named exports, sorted, as both entries must give them.
const exportNames = [
  'HelperError',
  'excludeFromBackup',
  'inspect',
  'keyNames',
  'selfTestKeyboard',
  'setPreventsActivation',
  'startHelper',
];

module.exports = { helperPath, desktop, exportNames };
