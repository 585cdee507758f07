// The CommonJS entry's types, required as a CommonJS host does.
import native = require('kestrio-native');

export async function host(): Promise<void> {
  const helper = await native.startHelper({ timeoutMs: 5000 });
  const error: unknown = await helper.ping().then(
    () => undefined,
    (e: unknown) => e,
  );
  if (error instanceof native.HelperError) console.log(error.code);
  await helper.close();
}
