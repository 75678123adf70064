// The page's two calls into its shell, whichever shell hosts it:
//   invokeShell(name, args) -> a promise of the reply, rejected with the
//     refusal value (a sentence, or a record with its "message");
//   listen(event, handler) -> a promise of an unsubscribe function; the
//     handler receives {payload}.
// In the desktop window (the orvisk: scheme, `nativeShell`) a call is posted
// to the page itself as {orviskCall: [id, JSON text of [name, arguments' JSON
// text]]}; the window's relay, which only the top page has, hands it to the
// window and posts back {orviskAnswer: [id, answer]}. Events arrive through
// window.__orviskEvent (deliverEvent); served over HTTP (the test server), a
// call is a POST of the arguments' JSON text to "invoke?name=..." and the
// events a server-sent event stream "events", both relative to the page (the
// page's address carries the server's token).

const handlers = new Map();

function dispatch(event, payload) {
  const list = handlers.get(event);
  if (!list) return;
  for (const handler of [...list]) {
    try {
      handler({ event, payload });
    } catch (e) {
      // A failing handler must not keep the others from their event.
      setTimeout(() => {
        throw e;
      });
    }
  }
}

export function listen(event, handler) {
  if (!handlers.has(event)) handlers.set(event, new Set());
  handlers.get(event).add(handler);
  return Promise.resolve(() => handlers.get(event).delete(handler));
}

// The shell answers every call with {"ok": bool, "value": reply or refusal}.
function unwrap(envelope) {
  const answer = typeof envelope === 'string' ? JSON.parse(envelope) : envelope;
  if (answer && answer.ok === true) return answer.value;
  throw answer ? answer.value : 'no answer';
}

export const nativeShell = window.location.protocol === 'orvisk:';

// The arguments travel as their own JSON text, which the bridge reads
// strictly (repeated keys, depth and number widths are its to refuse).
const argsText = (args) => JSON.stringify(args === undefined ? {} : args);

// The window's calls waiting for their answer, by id.
const waiting = new Map();
let lastId = 0;

function invokeWindow(name, args) {
  return new Promise((settle) => {
    lastId += 1;
    waiting.set(lastId, settle);
    window.postMessage({ orviskCall: [lastId, JSON.stringify([String(name), argsText(args)])] }, '*');
  }).then(unwrap);
}

function invokeServer(name, args) {
  return fetch(`invoke?name=${encodeURIComponent(String(name))}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: argsText(args),
    cache: 'no-store',
  })
    .then((response) => response.json())
    .then(unwrap);
}

export const invokeShell = nativeShell ? invokeWindow : invokeServer;

if (nativeShell) {
  window.addEventListener('message', (e) => {
    // Only the relay of this very page answers; a frame's message is not one.
    if (e.source !== window || !e.data || typeof e.data !== 'object' || !Array.isArray(e.data.orviskAnswer)) return;
    const [id, answer] = e.data.orviskAnswer;
    const settle = waiting.get(id);
    if (!settle) return;
    waiting.delete(id);
    settle(answer);
  });
} else {
  const stream = new EventSource('events');
  stream.onmessage = (message) => {
    const data = JSON.parse(message.data);
    dispatch(data.event, data.payload);
  };
}

// The window hands each event it sends (JSON payload text) to this; the
// entry module installs it as the page's one event inlet.
export function deliverEvent(event, payloadJson) {
  dispatch(event, JSON.parse(payloadJson));
}

// The page's word to the window that its event inlet and listeners are in
// place: the window holds the events it has for the page until then.
export function pageListening() {
  return nativeShell ? invokeShell('page_listening', {}).catch(() => {}) : Promise.resolve();
}
