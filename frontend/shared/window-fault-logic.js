// How a refusal reads in a message, whether an error is a fault of the page
// itself rather than a refusal of the engine, and the one line a fault report
// carries. Pure functions of their arguments.

import { isObject } from './is-object.js';


const refusalText = (refusal) => {
  if (refusal === null || refusal === undefined) return '';
  let text;
  if (typeof refusal === 'string') text = refusal;
  else if (isObject(refusal) && typeof refusal.message === 'string') text = refusal.message;
  else text = String(refusal);
  return text.trim() === '' ? '' : text;
};

const FAULT_SHAPES = [
  'is not defined',
  'is not a function',
  'is not iterable',
  'Cannot read propert',
  'Cannot set propert',
  'Assignment to constant variable',
  'Maximum call stack size exceeded',
  'is not an object',
];

const isWindowFault = (message) => {
  const text = typeof message === 'string' ? message : '';
  return text !== '' && FAULT_SHAPES.some((shape) => text.includes(shape));
};

const lastPathPart = (location) => location.split(/[\\/]/).pop();

// The first stack line that names a file: "file:line, function" or
// "file:line". Chromium writes "at fn (url:line:col)" or "at url:line:col";
// the window's own engine writes "fn@url:line:col" or "url:line:col".
const windowFaultPlace = (stack) => {
  if (typeof stack !== 'string') return '';
  for (const raw of stack.split('\n')) {
    const line = raw.trim();
    let m = /^at (?:async )?(\S+) \((.+):(\d+):(\d+)\)$/.exec(line);
    if (m) return `${lastPathPart(m[2])}:${m[3]}, ${m[1]}`;
    m = /^at (?:async )?(.+):(\d+):(\d+)$/.exec(line);
    if (m && !m[1].includes(' ')) return `${lastPathPart(m[1])}:${m[2]}`;
    m = /^([^@\s]+)@(.+):(\d+):(\d+)$/.exec(line);
    if (m) return `${lastPathPart(m[2])}:${m[3]}, ${m[1]}`;
    m = /^@?([a-z][a-z0-9+.-]*:\S+):(\d+):(\d+)$/.exec(line);
    if (m) return `${lastPathPart(m[1])}:${m[2]}`;
  }
  return '';
};

const windowFaultReport = (version, title, error) => {
  const parts = [version ? `Orvisk ${version}` : 'Orvisk', String(title === undefined || title === null ? '' : title)];
  parts.push(refusalText(error).replace(/\s*[\r\n]+\s*/g, ' '));
  if (isObject(error)) {
    const place = windowFaultPlace(error.stack);
    if (place) parts.push(place);
  }
  return parts.join(' | ');
};

export { refusalText, isWindowFault, windowFaultPlace, windowFaultReport };
