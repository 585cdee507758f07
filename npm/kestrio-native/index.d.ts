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
export interface InsertTextResult {
  inserted: boolean;
  /** "accessibility_denied", "target_changed", "injection_failed", "paste_not_consumed", … */
  reason?: string;
  precheckMs?: number;
  readWaitMs?: number;
}

export interface InsertTextOptions {
  /** The `focusTargetId` seen in `context()` or `dictationContext()`. */
  expectedTargetId?: string;
  requireEmptySelection?: boolean;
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

export interface DictationContextOptions {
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

export interface AnchorBoundsOptions {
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
  'configure-key-monitor': { args: { capturedBindings?: string[][] }; reply: {} };
  'set-key-capture-mode': { args: { enabled?: boolean }; reply: { enabled: boolean } };
  'set-return-observation': { args: { enabled?: boolean }; reply: { observing: boolean } };
  'insert-text': { args: InsertTextOptions & { text?: string }; reply: InsertTextResult };
  context: { args: {}; reply: FocusContext };
  selection: { args: {}; reply: Selection };
  'dictation-context': { args: DictationContextOptions; reply: DictationContext };
  'field-context': { args: {}; reply: FieldContext };
  'anchor-bounds': { args: AnchorBoundsOptions; reply: AnchorBounds };
  'watch-system-bar': { args: Region; reply: SystemBarOccupancy };
}

export type CommandName = keyof Commands;

export interface RequestOptions {
  /** Milliseconds to wait for the reply; 0 or Infinity waits for ever. Default: the helper's `timeoutMs`. */
  timeoutMs?: number;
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
  pressed: string[];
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

export interface HelperEvents {
  hello: HelloEvent;
  'key-monitor': KeyMonitorEvent;
  keys: KeysEvent;
  'host-input-focus': HostInputFocusEvent;
  'system-bar': SystemBarEvent;
}

/** Any event line: its "type" and its payload keys. */
export interface HelperEvent {
  type: string;
  [key: string]: unknown;
}

// ---- Errors ----

export interface HelperError extends Error {
  /**
   * "unknown_command": the helper does not know the command (`ok: false`);
   * "timeout": no reply within the time-out;
   * "exited": the helper exited (or its input was closed) before replying;
   * "desktop_rejected": startHelper only, the simulated desktop refused the description.
   */
  code: 'unknown_command' | 'timeout' | 'exited' | 'desktop_rejected';
  /** The command's wire name, for request errors. */
  command?: string;
  exitCode?: number | null;
  signal?: NodeJS.Signals | null;
  /** startHelper only: the JSON objects the helper wrote before exiting without a hello line (a one-shot mode's result). */
  output?: object[];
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

export type ControlAnswer = ({ ok: true } & Record<string, unknown>) | { ok: false; error: string };

export interface DesktopControl {
  /** Sends one control line; resolves with its answer once its effects are visible to the helper. */
  op(op: ControlOp, options?: RequestOptions): Promise<ControlAnswer>;
}

// ---- The helper ----

export interface StartOptions {
  /** The helper executable; default: the one this package built. */
  helperPath?: string;
  /** The helper's whole environment; default: this process's. */
  env?: NodeJS.ProcessEnv;
  /** Command-line arguments. The one-shot modes write no hello line: startHelper then rejects
   *  with code "exited", and the error carries `exitCode` and `output`. */
  args?: readonly string[];
  /** Simulated desktop only: opens the control channel and loads this description before resolving. */
  simulatedDesktop?: SimulatedDesktop;
  /** Default time-out of the start, of requests and of control lines, in ms (10000). */
  timeoutMs?: number;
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
  openPrivacySettings(pane?: string, options?: RequestOptions): Promise<{}>;
  watchKeys(options?: RequestOptions): Promise<Commands['watch-keys']['reply']>;
  stopKeys(options?: RequestOptions): Promise<Commands['stop-keys']['reply']>;
  resetKeys(options?: RequestOptions): Promise<{}>;
  /** Each binding is a set of key names; a completed binding's last key is kept from the application. */
  configureKeyMonitor(capturedBindings: string[][], options?: RequestOptions): Promise<{}>;
  setKeyCaptureMode(
    enabled: boolean,
    options?: RequestOptions,
  ): Promise<Commands['set-key-capture-mode']['reply']>;
  setReturnObservation(
    enabled: boolean,
    options?: RequestOptions,
  ): Promise<Commands['set-return-observation']['reply']>;
  insertText(
    text: string,
    insert?: InsertTextOptions,
    options?: RequestOptions,
  ): Promise<InsertTextResult>;
  context(options?: RequestOptions): Promise<FocusContext>;
  selection(options?: RequestOptions): Promise<Selection>;
  dictationContext(
    context?: DictationContextOptions,
    options?: RequestOptions,
  ): Promise<DictationContext>;
  fieldContext(options?: RequestOptions): Promise<FieldContext>;
  anchorBounds(anchor?: AnchorBoundsOptions, options?: RequestOptions): Promise<AnchorBounds>;
  watchSystemBar(region: Region, options?: RequestOptions): Promise<SystemBarOccupancy>;

  /** Ends the helper's input; resolves with its exit code (null when killed) once it has exited. */
  close(options?: CloseOptions): Promise<number | null>;

  on<E extends keyof HelperEvents>(type: E, listener: (event: HelperEvents[E]) => void): this;
  on(type: 'exit', listener: (code: number | null, signal: NodeJS.Signals | null) => void): this;
  on(type: string, listener: (event: HelperEvent) => void): this;
  once<E extends keyof HelperEvents>(type: E, listener: (event: HelperEvents[E]) => void): this;
  once(type: 'exit', listener: (code: number | null, signal: NodeJS.Signals | null) => void): this;
  once(type: string, listener: (event: HelperEvent) => void): this;
  off<E extends keyof HelperEvents>(type: E, listener: (event: HelperEvents[E]) => void): this;
  off(type: 'exit', listener: (code: number | null, signal: NodeJS.Signals | null) => void): this;
  off(type: string, listener: (event: HelperEvent) => void): this;
}

export type SimulatedHelper = Helper & { readonly desktop: DesktopControl };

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
