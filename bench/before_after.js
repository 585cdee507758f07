// Google Benchmark programs of two builds side by side in one run: each round runs every
// program of this build and of the other build in turn, and the figures printed are the
// medians over the rounds of each counter ending in "_ns" or "_us" (medians and p99s).
//
//   node bench/before_after.js BASELINE_BUILD_DIR [--this BUILD_DIR] [--rounds R] [PROGRAM ...]
//
// PROGRAM defaults to keyboard_bench and insertion_bench; this build defaults to build/default.
'use strict';

const { execFileSync } = require('node:child_process');
const path = require('node:path');

const args = process.argv.slice(2);
let rounds = 5;
let thisDir = path.join(__dirname, '..', 'build', 'default');
const positional = [];
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--rounds') rounds = Math.max(1, Number(args[++i]) || 1);
  else if (args[i] === '--this') thisDir = args[++i];
  else positional.push(args[i]);
}
if (positional.length === 0) {
  console.error(
    'usage: node bench/before_after.js BASELINE_BUILD_DIR [--this BUILD_DIR] [--rounds R] ' +
      '[PROGRAM ...]',
  );
  process.exit(2);
}
const [baselineDir, ...named] = positional;
const programs = named.length > 0 ? named : ['keyboard_bench', 'insertion_bench'];
const sides = [
  ['this', thisDir],
  ['baseline', baselineDir],
];

// figures[program][benchmark][counter][side] = one value per round
const figures = {};
for (let round = 0; round < rounds; ++round) {
  for (const program of programs) {
    for (const [side, dir] of round % 2 === 0 ? sides : [...sides].reverse()) {
      const out = execFileSync(path.join(dir, 'bench', program), ['--benchmark_format=json'], {
        encoding: 'utf8',
        stdio: ['ignore', 'pipe', 'ignore'],
        maxBuffer: 64 << 20,
      });
      for (const run of JSON.parse(out).benchmarks) {
        for (const [counter, value] of Object.entries(run)) {
          if (!/_(ns|us)$/.test(counter)) continue;
          const slot = (((figures[program] ??= {})[run.name] ??= {})[counter] ??= {});
          (slot[side] ??= []).push(value);
        }
      }
    }
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};
console.log(`${rounds} rounds; medians over the rounds (this build / baseline)`);
for (const [program, benchmarks] of Object.entries(figures)) {
  console.log(`\n${program}`);
  for (const [name, counters] of Object.entries(benchmarks)) {
    console.log(`  ${name}`);
    for (const [counter, bySide] of Object.entries(counters)) {
      const now = median(bySide.this ?? [NaN]);
      const before = median(bySide.baseline ?? [NaN]);
      console.log(
        `    ${counter.padEnd(20)} this ${now.toFixed(1).padStart(10)}   baseline ` +
          `${before.toFixed(1).padStart(10)}   ${(now / before).toFixed(2)}x`,
      );
    }
  }
}
