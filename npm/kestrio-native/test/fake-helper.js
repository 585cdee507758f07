'use strict';
// A stand-in helper whose output is cut and mixed the way a pipe may deliver it: the hello line
// in pieces, lines that are not JSON objects, stray results, and each reply split mid-line.
// A few commands act otherwise: "silent" is never answered, "fail" is refused, "warn" writes its
// text to standard error, "die" exits with its status.
const pieces = [];
let flushing = false;
const flush = () => {
  const next = pieces.shift();
  flushing = next !== undefined;
  if (flushing) process.stdout.write(next, () => setTimeout(flush, 15));
};
const write = (text) => {
  pieces.push(text);
  if (!flushing) flush();
};

write('{"type":"he');
write('llo","pid":4}\n');
let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  input += chunk;
  for (let end = input.indexOf('\n'); end !== -1; end = input.indexOf('\n')) {
    const command = JSON.parse(input.slice(0, end));
    input = input.slice(end + 1);
    if (command.cmd === 'silent') continue;
    if (command.cmd === 'fail') {
      write(`{"type":"result","id":"${command.id}","ok":false,"error":"unknown_command:fail"}\n`);
      continue;
    }
    if (command.cmd === 'warn') {
      process.stderr.write(`${command.text}\n`, () =>
        write(`{"type":"result","id":"${command.id}","ok":true,"data":{}}\n`),
      );
      continue;
    }
    if (command.cmd === 'die') process.exit(command.status);
    write('not json\n[1,2]\nnull\n"text"\n42\n\n{"type":"exit"}\n');
    write(`{"type":"result","id":"other-${command.id}","ok":true,"data":{"wrong":true}}\n`);
    write(`{"type":"note","seq":1}\n{"type":"result","id":"${command.id}",`);
    write(`"ok":true,"data":{"echo":${JSON.stringify(command)}}}\n{"type":"note","seq":2}\n`);
  }
});
