// The ES module entry: the same objects as the CommonJS entry, as named exports.
import native from './index.js';

export const {
  startHelper,
  selfTestKeyboard,
  excludeFromBackup,
  setPreventsActivation,
  inspect,
  HelperError,
  keyNames,
} = native;
export default native;
