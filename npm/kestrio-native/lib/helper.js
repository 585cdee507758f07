'use strict';
// The host's side of the helper's line protocol: one JSON object per line on its standard input
// and output, replies matched by id, events routed by type, and, on the simulated desktop, the
// control channel on an extra descriptor.
const { spawn } = require('node:child_process');
const { EventEmitter } = require('node:events');

const defaultTimeoutMs = 10000;
// Event names this client emits itself; a helper line of one of these types is not forwarded.
const reservedEvents = new Set(['exit', 'error', 'newListener', 'removeListener']);

class HelperError extends Error {
  constructor(code, message, extra) {
    super(message);
    this.name = 'HelperError';
    this.code = code;
    Object.assign(this, extra);
  }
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

// Arms a time-out unless timeoutMs is 0 or Infinity; returns a function that disarms it.
function arm(timeoutMs, onTimeout) {
  if (!(timeoutMs > 0) || timeoutMs === Infinity) return () => {};
  const timer = setTimeout(onTimeout, timeoutMs);
  return () => clearTimeout(timer);
}

// The simulated desktop's control channel: each line gets exactly one answer, in order.
class DesktopControl {
  #socket;
  #waiting = [];
  #timeoutMs;
  #closed = false;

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

  op(op, { timeoutMs = this.#timeoutMs } = {}) {
    if (this.#closed) {
      return Promise.reject(new HelperError('exited', 'the helper has exited'));
    }
    return new Promise((resolve, reject) => {
      // A timed-out entry stays in the queue so that its late answer is not taken for the next.
      const entry = { settle: () => {}, fail: () => {} };
      const disarm = arm(timeoutMs, () => {
        entry.settle = entry.fail = () => {};
        reject(
          new HelperError(
            'timeout',
            `no answer to the control line "${op.op}" within ${timeoutMs} ms`,
          ),
        );
      });
      entry.settle = (answer) => {
        disarm();
        resolve(answer);
      };
      entry.fail = (error) => {
        disarm();
        reject(error);
      };
      this.#waiting.push(entry);
      this.#socket.write(`${JSON.stringify(op)}\n`);
    });
  }

  _exited() {
    this.#closed = true;
    for (const entry of this.#waiting.splice(0)) {
      entry.fail(new HelperError('exited', 'the helper exited before answering the control line'));
    }
    this.#socket.destroy();
  }
}

// Command names and how each typed method builds its arguments.
const commands = {
  ping: ['ping'],
  checkKeyBinding: ['check-key-binding'],
  permissions: ['permissions'],
  requestAccessibility: ['request-accessibility'],
  // The reply waits for the user's answer to the system's prompt: no time-out unless given.
  requestMicrophone: ['request-microphone', () => ({}), { timeoutMs: Infinity }],
  openPrivacySettings: ['open-privacy-settings', (pane) => ({ pane })],
  watchKeys: ['watch-keys'],
  stopKeys: ['stop-keys'],
  resetKeys: ['reset-keys'],
  configureKeyMonitor: ['configure-key-monitor', (capturedBindings) => ({ capturedBindings })],
  setKeyCaptureMode: ['set-key-capture-mode', (enabled) => ({ enabled })],
  setReturnObservation: ['set-return-observation', (enabled) => ({ enabled })],
  insertText: ['insert-text', (text, options) => ({ ...options, text })],
  context: ['context'],
  selection: ['selection'],
  dictationContext: ['dictation-context', (options) => ({ ...options })],
  fieldContext: ['field-context'],
  anchorBounds: ['anchor-bounds', (options) => ({ ...options })],
  watchSystemBar: ['watch-system-bar', (region) => ({ ...region })],
};

class Helper extends EventEmitter {
  #child;
  #pending = new Map();
  #nextId = 0;
  #timeoutMs;
  #inputClosed = false;
  #exit; // { code, signal } once the helper has exited
  #closing;

  constructor(child, { pid, timeoutMs, desktop }) {
    super();
    this.#child = child;
    this.#timeoutMs = timeoutMs;
    this.pid = pid;
    if (desktop) this.desktop = desktop;
  }

  get exited() {
    return this.#exit !== undefined;
  }

  request(name, args = {}, { timeoutMs = this.#timeoutMs } = {}) {
    if (this.#exit || this.#inputClosed) {
      return Promise.reject(
        new HelperError('exited', `"${name}" not sent: the helper's input is closed`),
      );
    }
    const id = String(++this.#nextId);
    return new Promise((resolve, reject) => {
      const disarm = arm(timeoutMs, () => {
        this.#pending.delete(id);
        reject(
          new HelperError('timeout', `no reply to "${name}" within ${timeoutMs} ms`, {
            command: name,
          }),
        );
      });
      this.#pending.set(id, { name, resolve, reject, disarm });
      this.#child.stdin.write(`${JSON.stringify({ ...args, cmd: name, id })}\n`);
    });
  }

  close({ timeoutMs = this.#timeoutMs } = {}) {
    if (!this.#closing) {
      this.#closing = new Promise((resolve) => {
        if (this.#exit) return resolve(this.#exit.code);
        const disarm = arm(timeoutMs, () => this.#child.kill('SIGKILL'));
        this.once('exit', (code) => {
          disarm();
          resolve(code);
        });
      });
      this.#inputClosed = true;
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
          new HelperError('unknown_command', String(message.error), { command: pending.name }),
        );
      }
    } else if (typeof message.type === 'string' && !reservedEvents.has(message.type)) {
      this.emit(message.type, message);
    }
  }

  _exited(code, signal) {
    this.#exit = { code, signal };
    for (const [, pending] of this.#pending) {
      pending.disarm();
      pending.reject(
        new HelperError('exited', `the helper exited before replying to "${pending.name}"`, {
          command: pending.name,
          exitCode: code,
          signal,
        }),
      );
    }
    this.#pending.clear();
    this.desktop?._exited();
    this.emit('exit', code, signal);
  }
}

for (const [method, [name, build = () => ({}), defaults = {}]] of Object.entries(commands)) {
  Helper.prototype[method] = function (...args) {
    const options = build.length < args.length ? args[build.length] : undefined;
    return this.request(name, build(...args.slice(0, build.length)), { ...defaults, ...options });
  };
}

// Spawns the helper and resolves once its hello line has arrived (and, on the simulated desktop,
// once the desktop description is loaded).
function startHelper(options = {}) {
  const { helperPath, args = [], simulatedDesktop, timeoutMs = defaultTimeoutMs } = options;
  if (typeof helperPath !== 'string' || helperPath === '') {
    return Promise.reject(new TypeError('helperPath must name the helper executable'));
  }
  const env = { ...(options.env ?? process.env) };
  delete env.KESTRIO_SIM_CONTROL_FD;
  const stdio = ['pipe', 'pipe', 'inherit'];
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
    const disarm = arm(timeoutMs, () =>
      fail(new HelperError('timeout', `the helper did not start within ${timeoutMs} ms`)),
    );

    child.stdin.on('error', () => {}); // writes after the helper died; its exit settles requests
    child.on('error', (error) => {
      if (!helper)
        fail(
          new HelperError('exited', `the helper could not be started: ${error.message}`, {
            cause: error,
          }),
        );
    });
    child.on('close', (code, signal) => {
      if (helper) return helper._exited(code, signal);
      desktop?._exited();
      fail(
        new HelperError(
          'exited',
          `the helper exited before its hello line (${signal ?? `status ${code}`})`,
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
      const loaded = desktop
        ? desktop.op({ op: 'load', desktop: simulatedDesktop })
        : Promise.resolve({ ok: true });
      loaded.then((answer) => {
        if (answer.ok !== true) {
          return fail(
            new HelperError(
              'desktop_rejected',
              `the simulated desktop refused the description: ${answer.error}`,
            ),
          );
        }
        settled = true;
        disarm();
        resolve(helper);
      }, fail);
    });
  });
}

module.exports = { startHelper, HelperError, Helper };
