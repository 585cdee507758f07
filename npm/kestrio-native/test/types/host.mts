// A host as a TypeScript user writes it, compiled with --strict and exactOptionalPropertyTypes;
// each @ts-expect-error line is a mistake the declarations must catch.
import {
  startHelper,
  selfTestKeyboard,
  excludeFromBackup,
  setPreventsActivation,
  inspect,
  HelperError,
  keyNames,
  type KeyName,
} from 'kestrio-native';

export async function host(): Promise<void> {
  const controller = new AbortController();
  const helper = await startHelper({
    stderr: 'pipe',
    signal: controller.signal,
    on: {
      hello: ({ pid }) => console.log(pid.toFixed(0)),
      'host-input-focus': ({ hostInputFocused }) => console.log(hostInputFocused === true),
      exit: (code, signal) => console.log(code ?? signal),
    },
  });
  const session = helper.desktopSession;
  if (session.fallbackFrom === 'wayland') console.warn(session.reason, session.desktop);
  await startHelper({ desktop: 'x11' }).catch((error: unknown) => {
    if (error instanceof HelperError && error.code === 'no_display') console.log(error.message);
    if (error instanceof HelperError && error.code === 'missing_library') console.log(error.libraries);
  });
  // @ts-expect-error: not a desktop
  await startHelper({ desktop: 'mir' });
  const focused: boolean | undefined = helper.hostInputFocused;
  console.log(focused, helper.stderr?.readable);

  helper.on('keys', ({ pressed }) => {
    if (pressed.includes('RightOption') && pressed.includes('Space')) console.log('toggle');
  });
  // @ts-expect-error: not an event of the helper
  helper.on('key', () => {});

  const binding: KeyName[] = ['RightOption', 'Space'];
  await helper.configureKeyMonitor([binding, ['Command', 'F5']]);
  // @ts-expect-error: not a key name
  await helper.configureKeyMonitor([['RightOptoin']]);
  console.log(keyNames.length);

  const { focusTargetId } = await helper.context();
  const result = await helper.insertText('text', {
    ...(focusTargetId !== undefined ? { expectedTargetId: focusTargetId } : {}),
    timeoutMs: 2000,
    signal: controller.signal,
  });
  if (!result.inserted) console.warn(result.reason);
  if (result.restored === false) console.warn(result.restoreReason);
  // @ts-expect-error: the text is a string
  await helper.insertText(123);
  const typed = await helper.insertText('text', { method: 'type' });
  const method: 'paste' | 'accessibility' | 'type' | undefined = typed.method;
  console.log(method, typed.caret);
  // @ts-expect-error: not a method
  await helper.insertText('text', { method: 'keys' });

  try {
    await helper.ping({ timeoutMs: 100 });
  } catch (error) {
    if (error instanceof HelperError) {
      const code: 'timeout' | 'aborted' | 'exited' | string = error.code;
      console.log(code, error.exitCode, error.signal, error.cause);
    }
  }

  if (helper.desktop) {
    // The README's own line.
    const value: string | null = (await helper.desktop.op({ op: 'state' })).focusedValue;
    const state = await helper.desktop.waitForState({ focusedValue: 'Hello there world' });
    console.log(value, state.frontmost);
    await helper.desktop.op({ op: 'key', code: 49, kind: 'down' });
  }

  const selfTest = await selfTestKeyboard();
  console.log(selfTest.passed);
  await excludeFromBackup('/tmp/recordings', { timeoutMs: 1000 });

  const handle = Buffer.alloc(8);
  if (process.platform === 'darwin' && setPreventsActivation(handle, true)) {
    console.log(inspect(handle).className);
  }
  const code: number | null = await helper.close();
  console.log(code);
}
