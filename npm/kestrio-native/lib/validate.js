'use strict';
// Argument checks of the typed methods, throwing as Node's own functions do: a TypeError with
// code ERR_INVALID_ARG_TYPE for a wrong type, ERR_INVALID_ARG_VALUE for a value of the right
// type that is not accepted, a RangeError with ERR_OUT_OF_RANGE for a number outside its range.
// The wire protocol stays lenient; only this client is strict.
const { inspect } = require('node:util');
const { keyNames } = require('./keys');

const knownKeys = new Set(keyNames);

function received(value) {
  if (value === null) return 'null';
  if (value === undefined) return 'undefined';
  if (typeof value === 'function') return `function ${value.name || '<anonymous>'}`;
  if (typeof value === 'object') {
    return value.constructor?.name
      ? `an instance of ${value.constructor.name}`
      : inspect(value, { depth: -1 });
  }
  const shown = inspect(value, { maxStringLength: 25 });
  return `type ${typeof value} (${shown})`;
}

function coded(ErrorClass, code, message) {
  const error = new ErrorClass(message);
  error.code = code;
  return error;
}

const invalidType = (name, expected, value) =>
  coded(
    TypeError,
    'ERR_INVALID_ARG_TYPE',
    `The "${name}" argument must be ${expected}. Received ${received(value)}`,
  );

const invalidValue = (name, value, reason) =>
  coded(
    TypeError,
    'ERR_INVALID_ARG_VALUE',
    `The argument '${name}' ${reason}. Received ${inspect(value)}`,
  );

function string(name, value) {
  if (typeof value !== 'string') throw invalidType(name, 'of type string', value);
  return value;
}

function boolean(name, value) {
  if (typeof value !== 'boolean') throw invalidType(name, 'of type boolean', value);
  return value;
}

function number(name, value) {
  if (typeof value !== 'number') throw invalidType(name, 'of type number', value);
  if (!Number.isFinite(value)) {
    throw coded(
      RangeError,
      'ERR_OUT_OF_RANGE',
      `The value of "${name}" is out of range. It must be a finite number. Received ${value}`,
    );
  }
  return value;
}

function integer(name, value) {
  number(name, value);
  if (!Number.isInteger(value)) {
    throw coded(
      RangeError,
      'ERR_OUT_OF_RANGE',
      `The value of "${name}" is out of range. It must be an integer. Received ${value}`,
    );
  }
  return value;
}

// 0 and Infinity mean no time-out.
function timeout(name, value) {
  if (typeof value !== 'number') throw invalidType(name, 'of type number', value);
  if (!(value >= 0)) {
    throw coded(
      RangeError,
      'ERR_OUT_OF_RANGE',
      `The value of "${name}" is out of range. It must be >= 0. Received ${value}`,
    );
  }
  return value;
}

function object(name, value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw invalidType(name, 'of type object', value);
  }
  return value;
}

function func(name, value) {
  if (typeof value !== 'function') throw invalidType(name, 'of type function', value);
  return value;
}

function signal(name, value) {
  if (value !== undefined && !(value instanceof AbortSignal)) {
    throw invalidType(name, 'an instance of AbortSignal', value);
  }
  return value;
}

function stringArray(name, value) {
  if (!Array.isArray(value)) throw invalidType(name, 'an instance of Array', value);
  value.forEach((item, index) => string(`${name}[${index}]`, item));
  return value;
}

// A list of bindings, each a non-empty list of key names the helper knows.
function bindings(name, value) {
  if (!Array.isArray(value)) throw invalidType(name, 'an instance of Array', value);
  value.forEach((binding, index) => {
    stringArray(`${name}[${index}]`, binding);
    if (binding.length === 0) throw invalidValue(`${name}[${index}]`, binding, 'must not be empty');
    for (const key of binding) {
      if (!knownKeys.has(key)) {
        throw invalidValue(`${name}[${index}]`, key, 'must hold key names the helper knows');
      }
    }
  });
  return value;
}

// A string among `values`: a checker for optionalFields.
function oneOf(values) {
  const allowed = new Set(values);
  const list = values.map((item) => `'${item}'`).join(', ');
  return (name, value) => {
    string(name, value);
    if (!allowed.has(value)) throw invalidValue(name, value, `must be one of: ${list}`);
    return value;
  };
}

// The fields of an optional options object that a command sends, each checked when present.
function optionalFields(name, options, fields) {
  if (options === undefined) return {};
  object(name, options);
  const picked = {};
  for (const [field, checkField] of Object.entries(fields)) {
    if (options[field] !== undefined)
      picked[field] = checkField(`${name}.${field}`, options[field]);
  }
  return picked;
}

module.exports = {
  invalidType,
  invalidValue,
  string,
  boolean,
  number,
  integer,
  timeout,
  object,
  func,
  signal,
  stringArray,
  bindings,
  oneOf,
  optionalFields,
};
