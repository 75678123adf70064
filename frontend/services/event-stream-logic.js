// The back end's events as both shells send them: one endless response in
// the form of a server-sent event stream, lines ended by a line feed, blocks
// by an empty line, each block's "data:" lines (one space after the colon
// dropped) joined by line breaks into one JSON text {event, payload}.
// Comment lines (":" first) keep the stream alive and carry nothing.

/**
 * The events the whole blocks of `text` carry, and the text after the last
 * whole block (the start of a block still arriving).
 * @param {string} text
 * @returns {{ events: Array<{ event: string, payload: unknown }>, rest: string }}
 */
export function takeEvents(text) {
  const events = [];
  const blocks = text.split('\n\n');
  const rest = blocks.pop() ?? '';
  for (const block of blocks) {
    const data = block
      .split('\n')
      .filter((line) => line.startsWith('data:'))
      .map((line) => line.slice(line.startsWith('data: ') ? 6 : 5));
    if (data.length === 0) continue;
    const parsed = JSON.parse(data.join('\n'));
    if (parsed && typeof parsed === 'object' && typeof parsed.event === 'string') events.push({ event: parsed.event, payload: parsed.payload });
  }
  return { events, rest };
}
