import test from 'node:test';
import assert from 'node:assert/strict';
import { takeEvents } from '../../frontend/services/event-stream-logic.js';

test('whole blocks of the event stream give their events; a block still arriving is kept', () => {
  const saved = 'data: {"event":"save-progress","payload":{"done":1}}\n\n';
  const cases = [
    ['', [], ''],
    [': open\n\n', [], ''],
    [saved, [{ event: 'save-progress', payload: { done: 1 } }], ''],
    [`: open\n\n${saved}data: {"event":"drop"`, [{ event: 'save-progress', payload: { done: 1 } }], 'data: {"event":"drop"'],
    // The server's keep-alive between two events.
    [`${saved}: still here\n\n${saved}`, [{ event: 'save-progress', payload: { done: 1 } }, { event: 'save-progress', payload: { done: 1 } }], ''],
    // A payload over several data lines is one JSON text, its line breaks kept.
    ['data: {"event":"x",\ndata: "payload":{"text":"a\\nb"}}\n\n', [{ event: 'x', payload: { text: 'a\nb' } }], ''],
    // No space after the colon; a null payload.
    ['data:{"event":"drag-enter","payload":{}}\n\ndata: {"event":"y","payload":null}\n\n', [{ event: 'drag-enter', payload: {} }, { event: 'y', payload: null }], ''],
    // A block whose data names no event carries none.
    ['data: {"payload":1}\n\ndata: [1]\n\n', [], ''],
  ];
  for (const [text, events, rest] of cases) assert.deepEqual(takeEvents(text), { events, rest }, JSON.stringify(text));
});

test('a block split anywhere gives the same events once the rest of it comes', () => {
  const stream = ': open\n\ndata: {"event":"a","payload":{"n":1}}\n\ndata: {"event":"b","payload":{"t":"é"}}\n\n';
  const whole = takeEvents(stream).events;
  for (let cut = 0; cut <= stream.length; cut += 1) {
    const first = takeEvents(stream.slice(0, cut));
    const second = takeEvents(first.rest + stream.slice(cut));
    assert.deepEqual([...first.events, ...second.events], whole, `cut at ${cut}`);
    assert.equal(second.rest, '');
  }
});
