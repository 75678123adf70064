import test from 'node:test';
import assert from 'node:assert/strict';
import * as DropLogic from '../../frontend/library/drop-logic.js';

test('a drop opens its first disc image, whatever the case of the extension', () => {
  const cases = [
    [['/m/notes.txt', '/m/A.ISO', '/m/b.iso'], '/m/A.ISO'],
    [['/m/b.iso'], '/m/b.iso'],
    [['/m/iso', '/m/b.iso.txt', '/m/.isox'], null],
    [[null, 7, '/m/c.Iso'], '/m/c.Iso'],
    [[], null],
    [undefined, null],
  ];
  for (const [paths, want] of cases) assert.equal(DropLogic.droppedIso(paths), want, JSON.stringify(paths));
});
