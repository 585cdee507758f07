'use strict';
// The host's side of the helper's line protocol: one JSON object per line on its standard input
// and output, replies matched by id, events routed by type, and, on the simulated desktop, the
// control channel on an extra descriptor. Needs no native plug-in.
const { spawn } = require('node:child_process');
const { EventEmitter } = require('node:events');
const { isDeepStrictEqual } = require('node:util');
const check = require('./validate');

const defaultTimeoutMs = 10000;
// Event names this client emits itself; a helper line of one of these types is not forwarded.
const reservedEvents = new Set(['exit', 'error', 'newListener', 'removeListener']);
// Events that report a state: the client keeps the last one of each.
const stateEvents = ['host-input-focus', 'key-monitor', 'keys', 'system-bar'];
// How often waitForState asks the simulated desktop again.
const pollIntervalMs = 5;

class HelperError extends Error {
  constructor(code, message, { cause, ...extra } = {}) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = 'HelperError';
    this.code = code;
    Object.assign(this, extra);
  }
}

// How a process ended, for messages.
function describeExit({ code, signal }) {
  return signal ? `was killed by ${signal}` : `exited with status ${code}`;
}

// Calls onLine with each complete line of a stream; an unfinished line waits for its end.
function readLines(stream, onLine) {
  let parts = [];
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    let start = 0;
    for (let end = chunk.indexOf('\n'); end !== -1; end = chunk.indexOf('\n', start)) {
      parts.push(chunk.slice(start, end));
      const line = parts.join('');
      parts = [];
      start = end + 1;
      onLine(line);
    }
    if (start < chunk.length) parts.push(chunk.slice(start));
  });
}

// The object a line holds, or undefined for anything else.
function parseObject(line) {
  try {
    const value = JSON.parse(line);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

const abortError = (signal, what) =>
  new HelperError('aborted', `${what} was aborted`, { cause: signal.reason });

// Settles one waiting call by its time-out or its abort signal, whichever comes first; returns a
// function that disarms both. onStop gets the error to reject with.
function guard({ timeoutMs, signal }, describe, onStop) {
  let timer;
  if (timeoutMs > 0 && timeoutMs !== Infinity) {
    timer = setTimeout(
      () => onStop(new HelperError('timeout', `${describe()} within ${timeoutMs} ms`)),
      timeoutMs,
    );
  }
  const onAbort = () => onStop(abortError(signal, describe.what ?? 'the call'));
  signal?.addEventListener('abort', onAbort, { once: true });
  return () => {
    clearTimeout(timer);
    signal?.removeEventListener('abort', onAbort);
  };
}

// Request options of a call: its own, over the defaults.
function requestOptions(options, defaults) {
  const { timeoutMs = defaults.timeoutMs, signal } = options ?? {};
  check.timeout('options.timeoutMs', timeoutMs);
  check.signal('options.signal', signal);
  return { timeoutMs, signal };
}

// The simulated desktop's control channel: each line gets exactly one answer, in order.
class DesktopControl {
  #socket;
  #waiting = [];
  #timeoutMs;
  #exit;

  constructor(socket, timeoutMs) {
    this.#socket = socket;
    this.#timeoutMs = timeoutMs;
    socket.on('error', () => {}); // the helper's exit settles what is waiting
    readLines(socket, (line) => {
      const answer = parseObject(line);
      if (answer === undefined) return;
      const entry = this.#waiting.shift();
      if (entry) entry.settle(answer);
    });
  }

  op(op, options) {
    check.object('op', op);
    check.string('op.op', op.op);
    const { timeoutMs, signal } = requestOptions(options, { timeoutMs: this.#timeoutMs });
    if (signal?.aborted) return Promise.reject(abortError(signal, `the control line "${op.op}"`));
    if (this.#exit) {
      return Promise.reject(
        new HelperError(
          'exited',
          `the control line "${op.op}" was not sent: the helper ${describeExit(this.#exit)}`,
          { op: op.op, exitCode: this.#exit.code, signal: this.#exit.signal },
        ),
      );
    }
    return new Promise((resolve, reject) => {
      // A stopped entry stays in the queue so that its late answer is not taken for the next.
      const entry = {};
      const describe = () => `no answer to the control line "${op.op}"`;
      describe.what = `the control line "${op.op}"`;
      const disarm = guard({ timeoutMs, signal }, describe, (error) => {
        entry.settle = entry.fail = () => {};
        disarm();
        reject(Object.assign(error, { op: op.op }));
      });
      entry.settle = (answer) => {
        disarm();
        if (answer.ok === true) return resolve(answer);
        reject(
          new HelperError('refused', `the control line "${op.op}" was refused: ${answer.error}`, {
            op: op.op,
            reason: String(answer.error),
          }),
        );
      };
      entry.fail = (error) => {
        disarm();
        reject(error);
      };
      this.#waiting.push(entry);
      this.#socket.write(`${JSON.stringify(op)}\n`);
    });
  }

  // Resolves with the desktop's state once `match` accepts it: a function of the state, or an
  // object whose keys the state must hold with equal values. An application shows inserted text
  // a moment after the helper's reply, so a host's test waits for it here.
  async waitForState(match, options) {
    const accepts =
      typeof match === 'function'
        ? match
        : (check.object('match', match),
          (state) =>
            Object.entries(match).every(([key, value]) => isDeepStrictEqual(state[key], value)));
    const { timeoutMs, signal } = requestOptions(options, { timeoutMs: this.#timeoutMs });
    const deadline = timeoutMs > 0 && timeoutMs !== Infinity ? Date.now() + timeoutMs : Infinity;
    let state;
    for (;;) {
      state = await this.op({ op: 'state' }, { timeoutMs, signal });
      if (accepts(state)) return state;
      if (Date.now() >= deadline) {
        throw new HelperError(
          'timeout',
          `the simulated desktop did not reach the state within ${timeoutMs} ms`,
          {
            state,
          },
        );
      }
      await new Promise((resolve) => setTimeout(resolve, pollIntervalMs));
      if (signal?.aborted) throw abortError(signal, 'waitForState');
    }
  }

  _exited(exit) {
    this.#exit = exit;
    for (const entry of this.#waiting.splice(0)) {
      entry.fail(
        new HelperError(
          'exited',
          `the helper ${describeExit(exit)} before answering the control line`,
          { exitCode: exit.code, signal: exit.signal },
        ),
      );
    }
    this.#socket.destroy();
  }
}

// Each typed method: its wire name, how it builds the command's arguments from its own (checked
// here), and its default request options.
const commands = {
  ping: ['ping'],
  checkKeyBinding: ['check-key-binding'],
  permissions: ['permissions'],
  requestAccessibility: ['request-accessibility'],
  // The reply waits for the user's answer to the system's prompt: no time-out unless given.
  requestMicrophone: ['request-microphone', undefined, { timeoutMs: Infinity }],
  openPrivacySettings: [
    'open-privacy-settings',
    (options) => check.optionalFields('options', options, { pane: check.string }),
  ],
  watchKeys: ['watch-keys'],
  stopKeys: ['stop-keys'],
  resetKeys: ['reset-keys'],
  configureKeyMonitor: [
    'configure-key-monitor',
    (bindings) => ({ capturedBindings: check.bindings('bindings', bindings) }),
    undefined,
    1,
  ],
  setKeyCaptureMode: [
    'set-key-capture-mode',
    (enabled) => ({ enabled: check.boolean('enabled', enabled) }),
    undefined,
    1,
  ],
  setReturnObservation: [
    'set-return-observation',
    (enabled) => ({ enabled: check.boolean('enabled', enabled) }),
    undefined,
    1,
  ],
  insertText: [
    'insert-text',
    (text, options) => ({
      ...check.optionalFields('options', options, {
        expectedTargetId: check.string,
        requireEmptySelection: check.boolean,
        method: check.oneOf(['paste', 'accessibility', 'type', 'auto']),
      }),
      text: check.string('text', text),
    }),
    undefined,
    1,
  ],
  context: ['context'],
  selection: ['selection'],
  dictationContext: [
    'dictation-context',
    (options) =>
      check.optionalFields('options', options, {
        phase: check.string,
        expectedTargetId: check.string,
      }),
  ],
  fieldContext: ['field-context'],
  anchorBounds: [
    'anchor-bounds',
    (options) =>
      check.optionalFields('options', options, { pid: check.integer, excludePid: check.integer }),
  ],
  watchSystemBar: [
    'watch-system-bar',
    (region) => (
      check.object('region', region),
      check.optionalFields('region', region, {
        x: check.number,
        y: check.number,
        width: check.number,
        height: check.number,
      })
    ),
    undefined,
    1,
  ],
};

class Helper extends EventEmitter {
  #child;
  #pending = new Map();
  #nextId = 0;
  #timeoutMs;
  #closeCalled = false;
  #exit; // { code, signal } once the helper has exited
  #closing;
  #last = new Map();

  constructor(child, { pid, timeoutMs, desktop }) {
    super();
    this.#child = child;
    this.#timeoutMs = timeoutMs;
    this.pid = pid;
    if (desktop) this.desktop = desktop;
    if (child.stderr) this.stderr = child.stderr;
  }

  get exited() {
    return this.#exit !== undefined;
  }

  /** The last value of each state-like event, undefined until the first one. */
  get hostInputFocused() {
    return this.#last.get('host-input-focus')?.hostInputFocused;
  }
  get keyMonitorState() {
    return this.#last.get('key-monitor')?.state;
  }
  get pressedKeys() {
    return this.#last.get('keys')?.pressed;
  }
  get systemBar() {
    const event = this.#last.get('system-bar');
    if (!event) return undefined;
    const { type, ...occupancy } = event;
    return occupancy;
  }
  lastEvent(type) {
    return this.#last.get(type);
  }

  request(name, args, options) {
    check.string('name', name);
    if (args !== undefined) check.object('args', args);
    return this.#send(name, args ?? {}, requestOptions(options, { timeoutMs: this.#timeoutMs }));
  }

  #send(name, args, { timeoutMs, signal }) {
    if (signal?.aborted) return Promise.reject(abortError(signal, `"${name}"`));
    if (this.#exit || this.#closeCalled) {
      const how = this.#exit ? `the helper ${describeExit(this.#exit)}` : 'close() was called';
      return Promise.reject(
        new HelperError('exited', `"${name}" was not sent: ${how}`, {
          command: name,
          exitCode: this.#exit?.code,
          signal: this.#exit?.signal,
        }),
      );
    }
    const id = String(++this.#nextId);
    return new Promise((resolve, reject) => {
      const describe = () => `no reply to "${name}"`;
      describe.what = `"${name}"`;
      const disarm = guard({ timeoutMs, signal }, describe, (error) => {
        this.#pending.delete(id);
        disarm();
        reject(Object.assign(error, { command: name }));
      });
      this.#pending.set(id, { name, resolve, reject, disarm });
      this.#child.stdin.write(`${JSON.stringify({ ...args, cmd: name, id })}\n`);
    });
  }

  close(options) {
    const { timeoutMs = this.#timeoutMs } = options ?? {};
    check.timeout('options.timeoutMs', timeoutMs);
    if (!this.#closing) {
      this.#closing = new Promise((resolve) => {
        if (this.#exit) return resolve(this.#exit.code);
        const timer =
          timeoutMs > 0 && timeoutMs !== Infinity
            ? setTimeout(() => this.#child.kill('SIGKILL'), timeoutMs)
            : undefined;
        this.once('exit', (code) => {
          clearTimeout(timer);
          resolve(code);
        });
      });
      this.#closeCalled = true;
      this.#child.stdin.end();
    }
    return this.#closing;
  }

  _message(message) {
    if (message.type === 'result') {
      const pending = this.#pending.get(message.id);
      if (!pending) return;
      this.#pending.delete(message.id);
      pending.disarm();
      if (message.ok === true) {
        pending.resolve(message.data ?? {});
      } else {
        pending.reject(
          new HelperError('refused', `"${pending.name}" was refused: ${message.error}`, {
            command: pending.name,
            reason: String(message.error),
          }),
        );
      }
    } else if (typeof message.type === 'string' && !reservedEvents.has(message.type)) {
      if (stateEvents.includes(message.type)) this.#last.set(message.type, message);
      this.emit(message.type, message);
    }
  }

  _exited(code, signal) {
    this.#exit = { code, signal };
    for (const [, pending] of this.#pending) {
      pending.disarm();
      pending.reject(
        new HelperError(
          'exited',
          `the helper ${describeExit(this.#exit)} before replying to "${pending.name}"`,
          { command: pending.name, exitCode: code, signal },
        ),
      );
    }
    this.#pending.clear();
    this.desktop?._exited(this.#exit);
    this.emit('exit', code, signal);
  }

  static {
    for (const [method, [name, build, defaults, positional = 0]] of Object.entries(commands)) {
      this.prototype[method] = function (...args) {
        const options = args[positional];
        if (options !== undefined) check.object('options', options);
        const commandArgs = build ? build(...args.slice(0, positional), options) : {};
        const own = requestOptions(options, { timeoutMs: this.#timeoutMs, ...defaults });
        return this.#send(name, commandArgs, own);
      };
    }
  }
}

const stderrModes = new Set(['inherit', 'pipe', 'ignore']);

function checkStartOptions(options) {
  check.object('options', options);
  const { helperPath, args = [], env, simulatedDesktop, timeoutMs = defaultTimeoutMs } = options;
  check.string('options.helperPath', helperPath);
  check.stringArray('options.args', args);
  if (env !== undefined) check.object('options.env', env);
  if (simulatedDesktop !== undefined) check.object('options.simulatedDesktop', simulatedDesktop);
  check.timeout('options.timeoutMs', timeoutMs);
  check.signal('options.signal', options.signal);
  const stderr = options.stderr ?? 'inherit';
  if (
    !stderrModes.has(stderr) &&
    !(typeof stderr === 'number' && Number.isInteger(stderr)) &&
    !(stderr !== null && typeof stderr === 'object' && typeof stderr.write === 'function')
  ) {
    throw check.invalidType(
      'options.stderr',
      '"inherit", "pipe", "ignore", a stream or a descriptor',
      stderr,
    );
  }
  const on = options.on ?? {};
  check.object('options.on', on);
  for (const [type, listener] of Object.entries(on)) check.func(`options.on['${type}']`, listener);
  return { helperPath, args, env, simulatedDesktop, timeoutMs, signal: options.signal, stderr, on };
}

// A spawn failure, told from an exit.
const spawnError = (helperPath, error) =>
  new HelperError(
    'spawn_failed',
    `the helper ${helperPath} could not be started: ${error.message}`,
    {
      cause: error,
    },
  );

// Spawns the helper and resolves once its hello line has arrived (and, on the simulated desktop,
// once the desktop description is loaded). Listeners in `on` are added before the hello line is
// read, so they see every event from the first.
function startHelper(options = {}) {
  const checked = checkStartOptions(options);
  const { helperPath, args, simulatedDesktop, timeoutMs, signal, stderr, on } = checked;
  if (signal?.aborted) return Promise.reject(abortError(signal, 'startHelper'));
  const env = { ...(checked.env ?? process.env) };
  delete env.KESTRIO_SIM_CONTROL_FD;
  const stdio = ['pipe', 'pipe', stderr];
  if (simulatedDesktop !== undefined) {
    env.KESTRIO_SIM_CONTROL_FD = String(stdio.length);
    stdio.push('pipe'); // a socket pair: the control channel is bidirectional
  }

  return new Promise((resolve, reject) => {
    const child = spawn(helperPath, args, { env, stdio });
    const desktop =
      simulatedDesktop !== undefined ? new DesktopControl(child.stdio[3], timeoutMs) : undefined;
    const output = []; // what came before the hello line, for a helper that exits without one
    let helper;
    let settled = false;
    const fail = (error) => {
      if (settled) return;
      settled = true;
      disarm();
      child.kill('SIGKILL');
      reject(error);
    };
    const describe = () => 'the helper did not start';
    describe.what = 'startHelper';
    const disarm = guard({ timeoutMs, signal }, describe, fail);

    child.stdin.on('error', () => {}); // writes after the helper died; its exit settles requests
    child.on('error', (error) => {
      if (!helper) fail(spawnError(helperPath, error));
    });
    child.on('close', (code, signal) => {
      if (helper) return helper._exited(code, signal);
      desktop?._exited({ code, signal });
      fail(
        new HelperError(
          'exited',
          `the helper ${describeExit({ code, signal })} before its hello line`,
          { exitCode: code, signal, output },
        ),
      );
    });
    readLines(child.stdout, (line) => {
      const message = parseObject(line);
      if (message === undefined) return;
      if (helper) return helper._message(message);
      if (message.type !== 'hello') return output.push(message);
      helper = new Helper(child, { pid: message.pid, timeoutMs, desktop });
      for (const [type, listener] of Object.entries(on)) helper.on(type, listener);
      helper.emit('hello', message);
      const loaded = desktop
        ? desktop.op({ op: 'load', desktop: simulatedDesktop }).catch((error) => {
            if (error.code !== 'refused') throw error;
            throw new HelperError(
              'desktop_rejected',
              `the simulated desktop refused the description: ${error.reason}`,
              { reason: error.reason },
            );
          })
        : Promise.resolve();
      loaded.then(() => {
        if (settled) return;
        settled = true;
        disarm();
        resolve(helper);
      }, fail);
    });
  });
}

// Runs one of the helper's one-shot modes: resolves with how it ended, the JSON objects it wrote
// and its standard error.
function runOnce(helperPath, args, { timeoutMs, signal, env }) {
  if (signal?.aborted) return Promise.reject(abortError(signal, 'the helper'));
  return new Promise((resolve, reject) => {
    const child = spawn(helperPath, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    const output = [];
    let stderr = '';
    let stopped = false;
    const describe = () => 'the helper did not finish';
    describe.what = 'the helper';
    const disarm = guard({ timeoutMs, signal }, describe, (error) => {
      stopped = true;
      disarm();
      child.kill('SIGKILL');
      reject(error);
    });
    readLines(child.stdout, (line) => {
      const message = parseObject(line);
      if (message !== undefined) output.push(message);
    });
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('error', (error) => {
      if (stopped) return;
      stopped = true;
      disarm();
      reject(spawnError(helperPath, error));
    });
    child.on('close', (code, signal) => {
      if (stopped) return;
      stopped = true;
      disarm();
      resolve({ code, signal, output, stderr });
    });
  });
}

function checkOnceOptions(options) {
  check.object('options', options);
  check.string('options.helperPath', options.helperPath);
  if (options.env !== undefined) check.object('options.env', options.env);
  return {
    ...requestOptions(options, { timeoutMs: defaultTimeoutMs }),
    env: options.env ?? process.env,
  };
}

// The helper's keyboard self-test: resolves with its result, passed or not.
function selfTestKeyboard(options = {}) {
  const checked = checkOnceOptions(options);
  return runOnce(options.helperPath, ['--self-test-keyboard'], checked).then(selfTestResult);
}

function selfTestResult(run) {
  const line = run.output.find((message) => message.type === 'self-test');
  if (!line || typeof line.result !== 'object' || line.result === null) {
    throw new HelperError('exited', `the helper ${describeExit(run)} without a self-test result`, {
      exitCode: run.code,
      signal: run.signal,
      output: run.output,
    });
  }
  return line.result;
}

// Marks a folder as excluded from backups; rejects with the helper's reason when it cannot.
function excludeFromBackup(folder, options = {}) {
  check.string('path', folder);
  const checked = checkOnceOptions(options);
  return runOnce(options.helperPath, ['--exclude-backup', folder], checked).then((run) =>
    exclusionResult(folder, run),
  );
}

function exclusionResult(folder, run) {
  if (run.code === 0) return undefined;
  const reason = run.stderr.trim() || `the helper ${describeExit(run)}`;
  throw new HelperError('exclusion_failed', reason, {
    exitCode: run.code,
    signal: run.signal,
    path: folder,
  });
}

module.exports = { startHelper, selfTestKeyboard, excludeFromBackup, HelperError, Helper };
