// The page's two calls into its shell, whichever shell hosts it:
//   invokeShell(name, args) -> a promise of the reply, rejected with the
//     refusal value (a sentence, or a record with its "message");
//   listen(event, handler) -> a promise of an unsubscribe function; the
//     handler receives {payload}.
// Both shells, the desktop window (its orvisk: scheme, `nativeShell`) and the
// test server (HTTP), are reached the same way, by addresses relative to the
// page (over HTTP its address carries the server's token): a call is a POST
// of the arguments' JSON text to "invoke?name=...", answered with
// {"ok": bool, "value": reply or refusal}; the events come as one endless
// response of "events", a server-sent event stream read as it arrives.
import { takeEvents } from './event-stream-logic.js';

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

// The page's own fetch, taken before any other script of the page runs: a
// script that replaced the page's fetch later never sees a call.
const send = window.fetch.bind(window);

// The window hands its page a key once, to the first that asks after the page
// has loaded, which is this module: every call and the event stream name it,
// so that a frame the page makes, or a script that meddles with it later,
// reaches no command. The test server needs none.
let key = '';
const keyed = nativeShell
  ? send('key', { cache: 'no-store' })
      .then((response) => (response.ok ? response.json() : ''))
      .then(
        (given) => {
          key = typeof given === 'string' ? given : '';
        },
        () => {},
      )
  : Promise.resolve();
const withKey = (headers) => (key ? { ...headers, 'Orvisk-Key': key } : headers);

// The arguments travel as their own JSON text, which the bridge reads
// strictly (repeated keys, depth and number widths are its to refuse).
const argsText = (args) => JSON.stringify(args === undefined ? {} : args);

export async function invokeShell(name, args) {
  await keyed;
  const response = await send(`invoke?name=${encodeURIComponent(String(name))}`, {
    method: 'POST',
    headers: withKey({ 'Content-Type': 'application/json' }),
    body: argsText(args),
    cache: 'no-store',
  });
  return unwrap(await response.json());
}

// Hands each event of `text` to its listeners; answers what is left of a
// block still arriving.
function deliverText(text) {
  const { events, rest } = takeEvents(text);
  for (const { event, payload } of events) dispatch(event, payload);
  return rest;
}

// Reads the event stream as it comes. A stream that ends or breaks is asked
// for again a second later, as an event source would be.
async function readEvents() {
  try {
    await keyed;
    const response = await send('events', { headers: withKey({}), cache: 'no-store' });
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let text = '';
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      text = deliverText(text + decoder.decode(value, { stream: true }));
    }
  } catch {
    // asked for again below
  }
  setTimeout(readEvents, 1000);
}
readEvents();

// One event as the shell sends it (its payload as JSON text), to its
// listeners.
export function deliverEvent(event, payloadJson) {
  dispatch(event, JSON.parse(payloadJson));
}

// The page's word to the window that its listeners are in place: the window
// holds the events it has for the page until then. The test server sends
// each as it comes.
export function pageListening() {
  return nativeShell ? invokeShell('page_listening', {}).catch(() => {}) : Promise.resolve();
}

// The window's question, when the person shuts it, whether typed edits would
// be lost (the event "close-question", numbered, `afterWrite` once a write
// the person shut it during has answered): `ask(afterWrite)` answers it, and
// the answer goes back with the question's number.
export function answerCloseQuestions(ask) {
  return listen('close-question', ({ payload }) => {
    const asked = payload && payload.asked;
    Promise.resolve()
      .then(() => ask(Boolean(payload && payload.afterWrite)))
      .catch(() => null)
      .then((answer) => invokeShell('close_answer', { asked, answer: answer ?? null }))
      .catch(() => {});
  });
}
