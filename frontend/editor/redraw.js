// The redraw after an edit, for the editor's lower modules. The change
// counter, the markers and the Save gate are drawn by the text fields,
// which stand above the boxes, the marks and the aids that call for the
// redraw; the editor's frame (editor.js) says once, at start, which
// functions do it, and the modules below call these by name. A call before
// that is a wiring fault and throws.

import { el } from '../core/dom.js';

let drawn = null;

// `fns`: {refresh, onEdit}; said once.
export function redrawBy(fns) {
  if (drawn) throw new TypeError('the editor redraw is wired already');
  if (typeof fns.refresh !== 'function' || typeof fns.onEdit !== 'function') throw new TypeError('the editor redraw needs refresh and onEdit');
  drawn = { refresh: fns.refresh, onEdit: fns.onEdit };
}

function wired() {
  if (!drawn) throw new Error('nothing redraws the editor');
  return drawn;
}

// Everything drawn again from the store: counts, markers, Save.
export function refresh() {
  wired().refresh();
}

// What one edit (its input event `e`, or none) can change, drawn again.
export function onEdit(e) {
  wired().onEdit(e);
}

// A text box of the editor: every edit of it is redrawn.
export function textInput(attrs, value) {
  const input = el('input', { type: 'text', spellcheck: 'false', ...attrs });
  input.value = value;
  input.addEventListener('input', onEdit);
  return input;
}
