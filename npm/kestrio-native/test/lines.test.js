'use strict';
// How the client reads the helper's output, against a stand-in that cuts and mixes its lines.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startHelper } = require('../lib/helper');

test('partial lines wait for their end; lines that are not JSON objects are ignored', async (t) => {
  const helper = await startHelper({
    helperPath: process.execPath,
    args: [path.join(__dirname, 'fake-helper.js')],
  });
  t.after(() => helper.close());
  assert.equal(helper.pid, 4);
  const notes = [];
  const exits = [];
  helper.on('note', (event) => notes.push(event.seq));
  helper.on('exit', (...args) => exits.push(args));

  const reply = await helper.request('echo', { text: 'a\nb', cmd: 'forged', id: 'forged' });
  assert.deepEqual(reply, { echo: { text: 'a\nb', cmd: 'echo', id: '1' } });
  assert.deepEqual(await helper.request('echo'), { echo: { cmd: 'echo', id: '2' } });

  assert.equal(await helper.close(), 0);
  assert.deepEqual(notes, [1, 2, 1, 2]);
  assert.deepEqual(exits, [[0, null]], 'a helper line of type "exit" is not the exit event');
});
