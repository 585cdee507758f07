// The helper's line protocol written plainly in Node.js, for the ping benchmark to compare
// against: hello first, then one reply line per command line, written as it is produced.
'use strict';

const write = (message) => process.stdout.write(JSON.stringify(message) + '\n');

write({ type: 'hello', pid: process.pid });

let pending = '';
process.stdin.on('data', (chunk) => {
  pending += chunk.toString('utf8');
  let end;
  while ((end = pending.indexOf('\n')) >= 0) {
    const line = pending.slice(0, end);
    pending = pending.slice(end + 1);
    if (line.length === 0) continue;
    let command;
    try {
      command = JSON.parse(line);
    } catch {
      continue;
    }
    if (command === null || typeof command !== 'object' || Array.isArray(command)) continue;
    if (typeof command.cmd !== 'string') continue;
    const id = typeof command.id === 'string' ? command.id : '';
    if (command.cmd === 'ping') {
      write({ type: 'result', id, ok: true, data: { pong: true } });
    } else {
      write({ type: 'result', id, ok: false, error: 'unknown_command:' + command.cmd });
    }
  }
});
process.stdin.on('end', () => process.exit(0));
