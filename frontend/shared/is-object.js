// Whether a value read from outside (a reply, a stored record) is an object
// whose fields can be read: anything but null and the primitives.
export const isObject = (v) => v !== null && typeof v === 'object';
