// The ES module entry's types: the CommonJS entry's, as named exports.
export * from './index.js';
declare const native: typeof import('./index.js');
export default native;
