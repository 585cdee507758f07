/// <reference types="node" />
// Types of the helper's commands, replies and events. Replies and events may carry keys added
// after these declarations were written; code should ignore keys it does not know.
import { EventEmitter } from 'node:events';

// ---- Replies ----

export type MicrophoneStatus = 'granted' | 'denied' | 'restricted' | 'not-determined';

export interface Permissions {
  accessibility: boolean;
  microphone: MicrophoneStatus;
  keyMonitorRunning: boolean;
  /** Present while secure keyboard entry is on and its owner is known; only known keys are set. */
  secureInputOwner?: { pid?: number; name?: string; bundleId?: string };
}

/**
 * `inserted: true` once the target application has read the text from the pasteboard; its field
 * shows the text a moment later. A refused insertion is a reply too: `inserted` is false and
 * `reason` says why.
 */
/**
 * How the text goes in: through the clipboard and the paste chord ("paste", the default), the
 * focused element's accessibility interface ("accessibility"), typed key events ("type"), or
 * chosen per target ("auto"). "accessibility" and "type" never touch the clipboard.
 */
export type InsertionMethod = 'paste' | 'accessibility' | 'type' | 'auto';

export interface InsertTextResult {
  inserted: boolean;
  /** The method that inserted, or tried to; absent when the insertion was refused before one ran. */
  method?: Exclude<InsertionMethod, 'auto'>;
  /**
   * "accessibility_denied", "target_changed", "injection_failed", "paste_not_consumed",
   * "not_editable_by_accessibility", "inserted_text_not_found", "inserted_text_unconfirmed", …
   */
  reason?: string;
  /** With "accessibility": the caret's place after the insertion, in UTF-16 units. */
  caret?: number;
  precheckMs?: number;
  readWaitMs?: number;
  /**
   * Present, and false, when the user's earlier clipboard could not be saved before the text was
   * put on the pasteboard and will not come back; `restoreReason` says why. Absent: it is put
   * back shortly after the paste, unless the user copies something first.
   */
  restored?: false;
  restoreReason?:
    | 'clipboard_too_slow'
    | 'clipboard_too_large'
    | 'clipboard_type_not_kept'
    | (string & {});
}

export interface InsertTextOptions extends RequestOptions {
  /** The `focusTargetId` seen in `context()` or `dictationContext()`. */
  expectedTargetId?: string;
  requireEmptySelection?: boolean;
  /** Default "paste". */
  method?: InsertionMethod;
}

/** The focused element of the frontmost application. */
export interface FocusContext {
  appName?: string;
  appBundleId?: string;
  appPid?: number;
  accessibility: boolean;
  focusTargetId?: string;
  windowId?: string;
  secure?: boolean;
  editable?: boolean;
}

export type Selection =
  | { selectedText: string }
  | { reason: 'accessibility_denied' | 'secure_input' | 'no_focus' | 'secure_field' }
  | { reason: 'empty'; role: string }
  | { reason: 'attribute_unavailable'; axStatus: number; role: string };

export interface DictationContextOptions extends RequestOptions {
  /** "input" (the default): text around the caret; "related": nearby text; anything else: visible text. */
  phase?: 'input' | 'related' | 'visible' | (string & {});
  expectedTargetId?: string;
}

/** Empty when the expected target is no longer focused or nothing could be read. */
export interface DictationContext {
  focusTargetId?: string;
  context?: {
    appId?: string;
    appName?: string;
    input?: { before?: string; selected?: string; after?: string };
    windowTitle?: string;
    pageTitle?: string;
    pageUrl?: string;
    relatedBefore?: string;
    relatedAfter?: string;
    visibleText?: string;
  };
}

export interface FieldContext {
  readable: boolean;
  appName?: string;
  appBundleId?: string;
  appPid?: number;
  focusTargetId?: string;
  secure?: boolean;
  editable?: boolean;
  /** "accessibility_denied", "secure", "no_focus", "not_editable", "selection_unavailable", … */
  reason?: string;
  fullFieldContent?: string;
  cursorOffset?: number;
}

export interface AnchorBoundsOptions extends RequestOptions {
  pid?: number;
  excludePid?: number;
}

export type AnchorBounds =
  | { found: true; x: number; y: number; width: number; height: number }
  | { found: false; reason: 'no_frontmost' | 'self' | 'unavailable' | 'no_window' | (string & {}) };

/** A region in global display coordinates: origin at the top left of the main display, y down. */
export interface Region {
  x?: number;
  y?: number;
  width?: number;
  height?: number;
}

/** Whether the Dock covers the region; `top` is the Dock's top edge when its frame is known. */
export interface SystemBarOccupancy {
  occupied: boolean;
  top?: number;
}

// ---- Keys ----

/** Every key name the helper reports in `keys` events and accepts in bindings. */
export type KeyName =
  | 'LeftControl'
  | 'LeftShift'
  | 'RightShift'
  | 'LeftCommand'
  | 'RightCommand'
  | 'LeftOption'
  | 'RightOption'
  | 'RightControl'
  | 'Fn'
  | 'Command'
  | 'Shift'
  | 'Control'
  | 'Option'
  | 'Space'
  | 'Return'
  | 'Tab'
  | 'Escape'
  | 'Delete'
  | 'ForwardDelete'
  | 'Left'
  | 'Right'
  | 'Down'
  | 'Up'
  | 'Home'
  | 'End'
  | 'PageUp'
  | 'PageDown'
  | 'F1'
  | 'F2'
  | 'F3'
  | 'F4'
  | 'F5'
  | 'F6'
  | 'F7'
  | 'F8'
  | 'F9'
  | 'F10'
  | 'F11'
  | 'F12'
  | 'F13'
  | 'F14'
  | 'F15'
  | 'F16'
  | 'F17'
  | 'F18'
  | 'F19'
  | 'F20'
  | 'A'
  | 'B'
  | 'C'
  | 'D'
  | 'E'
  | 'F'
  | 'G'
  | 'H'
  | 'I'
  | 'J'
  | 'K'
  | 'L'
  | 'M'
  | 'N'
  | 'O'
  | 'P'
  | 'Q'
  | 'R'
  | 'S'
  | 'T'
  | 'U'
  | 'V'
  | 'W'
  | 'X'
  | 'Y'
  | 'Z'
  | '0'
  | '1'
  | '2'
  | '3'
  | '4'
  | '5'
  | '6'
  | '7'
  | '8'
  | '9'
  | 'Minus'
  | 'Equal'
  | 'LeftBracket'
  | 'RightBracket'
  | 'Backslash'
  | 'Semicolon'
  | 'Quote'
  | 'Comma'
  | 'Period'
  | 'Slash'
  | 'Grave'
  | 'Keypad0'
  | 'Keypad1'
  | 'Keypad2'
  | 'Keypad3'
  | 'Keypad4'
  | 'Keypad5'
  | 'Keypad6'
  | 'Keypad7'
  | 'Keypad8'
  | 'Keypad9'
  | 'KeypadDecimal'
  | 'KeypadPlus'
  | 'KeypadMinus'
  | 'KeypadMultiply'
  | 'KeypadDivide'
  | 'KeypadEquals'
  | 'KeypadEnter'
  | 'KeypadClear';

/** The key names, in the order of `KeyName`. */
export const keyNames: readonly KeyName[];

// ---- Commands ----

/** Every command by its wire name: its arguments and the `data` of its reply. */
export interface Commands {
  ping: { args: {}; reply: { pong: boolean } };
  'check-key-binding': { args: {}; reply: { checked: boolean; available: boolean } };
  permissions: { args: {}; reply: Permissions };
  'request-accessibility': { args: {}; reply: { accessibility: boolean } };
  'request-microphone': { args: {}; reply: { microphone: 'granted' | 'denied' } };
  'open-privacy-settings': { args: { pane?: string }; reply: {} };
  'watch-keys': { args: {}; reply: { running: boolean } };
  'stop-keys': { args: {}; reply: { running: boolean } };
  'reset-keys': { args: {}; reply: {} };
  'configure-key-monitor': { args: { capturedBindings?: KeyName[][] }; reply: {} };
  'set-key-capture-mode': { args: { enabled?: boolean }; reply: { enabled: boolean } };
  'set-return-observation': { args: { enabled?: boolean }; reply: { observing: boolean } };
  'insert-text': {
    args: {
      text?: string;
      expectedTargetId?: string;
      requireEmptySelection?: boolean;
      method?: InsertionMethod;
    };
    reply: InsertTextResult;
  };
  context: { args: {}; reply: FocusContext };
  selection: { args: {}; reply: Selection };
  'dictation-context': {
    args: { phase?: DictationContextOptions['phase']; expectedTargetId?: string };
    reply: DictationContext;
  };
  'field-context': { args: {}; reply: FieldContext };
  'anchor-bounds': { args: { pid?: number; excludePid?: number }; reply: AnchorBounds };
  'watch-system-bar': { args: Region; reply: SystemBarOccupancy };
}

export type CommandName = keyof Commands;

/**
 * How long a call waits. A time-out or an abort only stops the waiting: the helper goes on with
 * the command it was sent, and its late reply is dropped. A request repeated after a time-out
 * may therefore act twice (an `insertText` retried this way can insert its text twice).
 */
export interface RequestOptions {
  /** Milliseconds to wait for the reply; 0 or Infinity waits for ever. Default: the helper's `timeoutMs`. */
  timeoutMs?: number;
  /** Stops waiting when aborted: the call rejects with code "aborted". */
  signal?: AbortSignal;
}

// ---- Events ----

export interface HelloEvent {
  type: 'hello';
  pid: number;
}
export interface KeyMonitorEvent {
  type: 'key-monitor';
  state: 'started' | 'tap-create-failed' | 'stopped' | 're-enabled';
}
/** The keys held now, sorted; "__KestrioOtherKey__" stands for any key not reported by name. */
export interface KeysEvent {
  type: 'keys';
  pressed: Array<KeyName | '__KestrioOtherKey__'>;
  /** Milliseconds since boot, with a fraction. */
  at: number;
  clockId: string;
}
export interface HostInputFocusEvent {
  type: 'host-input-focus';
  hostInputFocused: boolean;
}
export interface SystemBarEvent extends SystemBarOccupancy {
  type: 'system-bar';
}

/** The helper's events; `hello` reaches only listeners given to `startHelper({ on })`. */
export interface HelperEvents {
  hello: HelloEvent;
  'key-monitor': KeyMonitorEvent;
  keys: KeysEvent;
  'host-input-focus': HostInputFocusEvent;
  'system-bar': SystemBarEvent;
}

export type HelperEventName = keyof HelperEvents;

/** Listeners by event name, added before the helper's first line is read. */
export type HelperListeners = {
  [E in HelperEventName]?: (event: HelperEvents[E]) => void;
} & {
  exit?: (code: number | null, signal: NodeJS.Signals | null) => void;
};

/** Any event line: its "type" and its payload keys. Listening for a type not declared here
 *  needs a cast: `helper.on('new-type' as HelperEventName, …)`. */
export interface HelperEvent {
  type: string;
  [key: string]: unknown;
}

// ---- Errors ----

/**
 * "refused": the helper answered `ok: false` (an unknown command, a refused control line);
 * "timeout": no reply within the time-out; "aborted": the call's signal was aborted;
 * "exited": the helper exited (or close() was called) before replying;
 * "spawn_failed": the helper could not be started; "not_built": this package has no helper binary;
 * "no_display": on Linux, no desktop session to drive (neither WAYLAND_DISPLAY nor DISPLAY), or
 * not the one named in `desktop`; "missing_library": the helper could not start because this
 * system lacks shared libraries it needs (named in `libraries`);
 * "desktop_rejected": the simulated desktop refused the description given to startHelper;
 * "exclusion_failed": excludeFromBackup could not exclude the folder.
 */
export type HelperErrorCode =
  | 'refused'
  | 'timeout'
  | 'aborted'
  | 'exited'
  | 'spawn_failed'
  | 'not_built'
  | 'no_display'
  | 'missing_library'
  | 'desktop_rejected'
  | 'exclusion_failed';

/** What every request, control line, start and one-shot mode rejects with. */
export class HelperError extends Error {
  private constructor();
  readonly name: 'HelperError';
  readonly code: HelperErrorCode;
  /** The command's wire name, for request errors. */
  readonly command?: string;
  /** The control line's op, for control errors. */
  readonly op?: string;
  /** "refused", "desktop_rejected": the helper's own error text. */
  readonly reason?: string;
  /** "exited", "exclusion_failed": the helper's exit status, null when a signal ended it. */
  readonly exitCode?: number | null;
  /** "exited", "exclusion_failed": the signal that ended the helper, or null. */
  readonly signal?: NodeJS.Signals | null;
  /** "spawn_failed": the system's error; "aborted": the signal's reason. */
  readonly cause?: unknown;
  /** startHelper only: the JSON objects the helper wrote before exiting without a hello line. */
  readonly output?: object[];
  /** excludeFromBackup only: the folder. */
  readonly path?: string;
  /** "missing_library": the libraries the dynamic loader did not find. */
  readonly libraries?: string[];
}

// ---- The simulated desktop ----

/** A desktop description (see the project README, "Driving the simulated desktop"). */
export interface SimulatedDesktop {
  trusted?: boolean;
  secureInput?: boolean;
  microphone?: { status?: MicrophoneStatus; answer?: 'granted' | 'denied' };
  pointer?: [number, number];
  dock?: [number, number, number, number] | null;
  pasteboard?: Array<Record<string, unknown>>;
  apps?: Array<Record<string, unknown>>;
  focused?: string | null;
  [key: string]: unknown;
}

export interface ControlOp {
  op: string;
  [key: string]: unknown;
}

/** The answer to `{ op: 'state' }`. */
export interface DesktopState {
  ok: true;
  /** The focused element's value; null when nothing is focused or it has no text value. */
  focusedValue: string | null;
  frontmost: number | null;
  openedUrls: string[];
  /** Per pid, the keys the application received. */
  receivedKeys: Record<string, unknown[]>;
  trustPrompts: number;
  microphone: MicrophoneStatus;
  microphonePrompts: number;
  manualAccessibility: unknown[];
  axObservers: unknown[];
  taps: unknown[];
  activities: Array<{ reason: string; options: number }>;
  [key: string]: unknown;
}

/** A control line's answer; an answer with `ok: false` rejects with code "refused" instead. */
export type ControlAnswer = { ok: true; [key: string]: unknown };

export interface DesktopControl {
  /** Sends one control line; resolves with its answer once its effects are visible to the helper. */
  op(op: { op: 'state' }, options?: RequestOptions): Promise<DesktopState>;
  op(op: ControlOp, options?: RequestOptions): Promise<ControlAnswer>;
  /**
   * Asks for the state until `match` accepts it (a predicate, or keys the state must hold with
   * equal values) and resolves with that state. An application shows an insertion a moment after
   * the helper's reply: wait for it here. Rejects with "timeout" after `timeoutMs`.
   */
  waitForState(
    match: ((state: DesktopState) => boolean) | Partial<DesktopState>,
    options?: RequestOptions,
  ): Promise<DesktopState>;
}

// ---- The helper ----

/**
 * The desktop a Linux helper drives: the user's X11 or Wayland session, or the simulated desktop
 * of a host's own tests.
 */
export type Desktop = 'x11' | 'wayland' | 'simulated';

/** Which helper runs; `helper.desktopSession`. */
export interface DesktopSession {
  /** The helper's desktop; 'macos' on a Mac; undefined when `helperPath` named the helper. */
  readonly desktop: Desktop | 'macos' | undefined;
  /** Set when the session's own desktop has no helper here and another runs in its place. */
  readonly fallbackFrom?: Desktop;
  /** Why, with `fallbackFrom`. */
  readonly reason?: string;
}

export interface StartOptions {
  /** The helper executable; default: the one this package built for `desktop`. */
  helperPath?: string;
  /**
   * Linux only: the desktop to drive. Default: the session's (WAYLAND_DISPLAY or
   * XDG_SESSION_TYPE=wayland: Wayland, else DISPLAY: X11), or 'simulated' with
   * `simulatedDesktop`. A Wayland session falls back to X11 through XWayland when this package
   * has no Wayland helper. Left out on macOS, which has one helper.
   */
  desktop?: Desktop;
  /** The helper's whole environment; default: this process's. */
  env?: NodeJS.ProcessEnv;
  /** Command-line arguments. For the one-shot modes use selfTestKeyboard and excludeFromBackup. */
  args?: readonly string[];
  /** Simulated desktop only: opens the control channel and loads this description before resolving. */
  simulatedDesktop?: SimulatedDesktop;
  /** Default time-out of the start, of requests and of control lines, in ms (10000). */
  timeoutMs?: number;
  /** Aborts the start: the helper is killed and startHelper rejects with "aborted". */
  signal?: AbortSignal;
  /** The helper's standard error: inherited (the default), piped to `helper.stderr`, ignored, or a stream or descriptor of the host's. */
  stderr?: 'inherit' | 'pipe' | 'ignore' | NodeJS.WritableStream | number;
  /** Listeners added before any line of the helper is read: they see every event, `hello` included. */
  on?: HelperListeners;
}

export interface OneShotOptions {
  helperPath?: string;
  /** Linux only, as in StartOptions; these modes need no display. */
  desktop?: Desktop;
  env?: NodeJS.ProcessEnv;
  /** Default 10000 ms; the helper is killed after it. */
  timeoutMs?: number;
  signal?: AbortSignal;
}

/** What the keyboard self-test reports; `passed` is false when any check failed. */
export interface SelfTestResult {
  passed: boolean;
  [key: string]: unknown;
}

export interface CloseOptions {
  /** After this many ms without exit the helper is killed (default: the helper's `timeoutMs`). */
  timeoutMs?: number;
}

/** A running helper; made by startHelper. */
export interface Helper extends EventEmitter {
  /** The helper's process id, from its hello line. */
  readonly pid: number;
  /** Whether the helper has exited. */
  readonly exited: boolean;
  /** The control channel; present only when started with `simulatedDesktop`. */
  readonly desktop?: DesktopControl;
  /** Which helper runs, and whether it stands in for the session's own desktop. */
  readonly desktopSession: DesktopSession;
  /** The helper's standard error, when started with `stderr: 'pipe'`. */
  readonly stderr?: import('node:stream').Readable;

  /** The last `host-input-focus` value; undefined until the first such event. */
  readonly hostInputFocused: boolean | undefined;
  /** The last `key-monitor` state; undefined until the first such event. */
  readonly keyMonitorState: KeyMonitorEvent['state'] | undefined;
  /** The keys of the last `keys` event; undefined until the first one. */
  readonly pressedKeys: KeysEvent['pressed'] | undefined;
  /** The last `system-bar` report; undefined until the first one. */
  readonly systemBar: SystemBarOccupancy | undefined;
  /** The last event of a state-like type ('host-input-focus', 'key-monitor', 'keys', 'system-bar'). */
  lastEvent<E extends Exclude<HelperEventName, 'hello'>>(type: E): HelperEvents[E] | undefined;

  /** Sends one command with a fresh id; resolves with the reply's `data`, rejects with a HelperError. */
  request<N extends CommandName>(
    name: N,
    args?: Commands[N]['args'],
    options?: RequestOptions,
  ): Promise<Commands[N]['reply']>;
  request(
    name: string,
    args?: Record<string, unknown>,
    options?: RequestOptions,
  ): Promise<Record<string, unknown>>;

  ping(options?: RequestOptions): Promise<Commands['ping']['reply']>;
  checkKeyBinding(options?: RequestOptions): Promise<Commands['check-key-binding']['reply']>;
  permissions(options?: RequestOptions): Promise<Permissions>;
  requestAccessibility(
    options?: RequestOptions,
  ): Promise<Commands['request-accessibility']['reply']>;
  /** Waits for the user's answer to the system's prompt: no time-out unless one is given. */
  requestMicrophone(options?: RequestOptions): Promise<Commands['request-microphone']['reply']>;
  openPrivacySettings(options?: RequestOptions & { pane?: string }): Promise<{}>;
  watchKeys(options?: RequestOptions): Promise<Commands['watch-keys']['reply']>;
  stopKeys(options?: RequestOptions): Promise<Commands['stop-keys']['reply']>;
  resetKeys(options?: RequestOptions): Promise<{}>;
  /** Each binding is a set of key names; a completed binding's last key is kept from the application. */
  configureKeyMonitor(
    bindings: ReadonlyArray<readonly KeyName[]>,
    options?: RequestOptions,
  ): Promise<{}>;
  setKeyCaptureMode(
    enabled: boolean,
    options?: RequestOptions,
  ): Promise<Commands['set-key-capture-mode']['reply']>;
  setReturnObservation(
    enabled: boolean,
    options?: RequestOptions,
  ): Promise<Commands['set-return-observation']['reply']>;
  /**
   * Pastes `text` into the focused field. A time-out or abort does not stop the insertion:
   * retrying after one may insert the text twice.
   */
  insertText(text: string, options?: InsertTextOptions): Promise<InsertTextResult>;
  context(options?: RequestOptions): Promise<FocusContext>;
  selection(options?: RequestOptions): Promise<Selection>;
  dictationContext(options?: DictationContextOptions): Promise<DictationContext>;
  fieldContext(options?: RequestOptions): Promise<FieldContext>;
  anchorBounds(options?: AnchorBoundsOptions): Promise<AnchorBounds>;
  watchSystemBar(region: Region, options?: RequestOptions): Promise<SystemBarOccupancy>;

  /** Ends the helper's input; resolves with its exit code (null when killed) once it has exited. */
  close(options?: CloseOptions): Promise<number | null>;

  on<E extends keyof HelperEvents>(type: E, listener: (event: HelperEvents[E]) => void): this;
  on(type: 'exit', listener: (code: number | null, signal: NodeJS.Signals | null) => void): this;
  once<E extends keyof HelperEvents>(type: E, listener: (event: HelperEvents[E]) => void): this;
  once(type: 'exit', listener: (code: number | null, signal: NodeJS.Signals | null) => void): this;
  off<E extends keyof HelperEvents>(type: E, listener: (event: HelperEvents[E]) => void): this;
  off(type: 'exit', listener: (code: number | null, signal: NodeJS.Signals | null) => void): this;
}

export type SimulatedHelper = Helper & { readonly desktop: DesktopControl };

/** Runs the helper's keyboard self-test; resolves with its result, passed or not. */
export function selfTestKeyboard(options?: OneShotOptions): Promise<SelfTestResult>;
/** Excludes a folder from backups; rejects with code "exclusion_failed" and the helper's reason. */
export function excludeFromBackup(path: string, options?: OneShotOptions): Promise<void>;

/** Spawns the helper with pipes; resolves once its hello line has arrived. */
export function startHelper(
  options: StartOptions & { simulatedDesktop: SimulatedDesktop },
): Promise<SimulatedHelper>;
export function startHelper(options?: StartOptions): Promise<Helper>;

// ---- The panel activation plug-in ----

/** What `inspect` reports about a window. */
export interface WindowInspection {
  preventsActivation: boolean | null;
  hasTitledStyle: boolean;
  hasNonactivatingPanelMask: boolean;
  isNSPanel: boolean;
  className: string;
}

/** Makes the window of `handle` (BrowserWindow.getNativeWindowHandle()) a non-activating panel, or undoes it. */
/** Returns false, leaving the window untouched, when the window does not offer the behaviour. */
export function setPreventsActivation(handle: Buffer, prevents: boolean): boolean;
export function inspect(handle: Buffer): WindowInspection;
