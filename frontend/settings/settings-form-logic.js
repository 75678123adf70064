// What the Settings dialog saves: the stored settings with only the values
// the person changed in it. A value the form would write back otherwise
// (a stored mask or token with blanks around it, read in and trimmed on
// saving) stays as it was stored.

import { isObject } from '../shared/is-object.js';


// `fields`: by settings key, {shown: the control's value as the dialog
// filled it in, now: its value at Save, save: what saving it writes}.
const toSave = (stored, fields) => {
  const out = { ...(isObject(stored) ? stored : {}) };
  for (const [key, field] of Object.entries(isObject(fields) ? fields : {})) {
    if (isObject(field) && field.now !== field.shown) out[key] = field.save;
  }
  return out;
};

export { toSave };
