// Genre codes of the album, the disc and each track: what kind a stored
// code is, which codes must be kept byte for byte, and what the "copy to all
// tracks" button and the add/remove buttons may do. Pure functions.
const MAX_GENRES = 4;
const GENRE_NAMES = [
  'Not defined', 'Adult Contemporary', 'Alternative Rock', "Children's Music", 'Classical',
  'Contemporary Christian', 'Country', 'Dance', 'Easy Listening', 'Erotic', 'Folk', 'Gospel', 'Hip Hop',
  'Jazz', 'Latin', 'Musical', 'New Age', 'Opera', 'Operetta', 'Pop Music', 'RAP', 'Reggae', 'Rock Music',
  'Rhythm & Blues', 'Sound Effects', 'Sound Track', 'Spoken Word', 'World Music', 'Blues',
];
const int = (v) => (typeof v === 'number' && Number.isInteger(v) ? v : null);

// "unused", "named", "foreign" (the Japanese table: legal, but without
// names here) or "defect".
const classifyGenreSlot = (slot) => {
  const s = slot !== null && typeof slot === 'object' ? slot : {};
  const table = int(s.table);
  const index = int(s.index);
  if (table === 0 && index === 0) return 'unused';
  if (table === 1 && index >= 1 && index <= GENRE_NAMES.length) return 'named';
  if (table === 2) return 'foreign';
  return 'defect';
};

const genreSlotNeedsPreserving = (slot) => ['foreign', 'defect'].includes(classifyGenreSlot(slot));
// A damaged code must stay replaceable: no genre control is read-only.
const genreSlotIsReadOnly = () => false;
const mayBulkFillGenreSlot = (slot) => classifyGenreSlot(slot) !== 'foreign';
const mayBulkFillFromSelection = (value) => value !== undefined && value !== null && value !== 'ro';
const fillButtonHintKey = (value, slot) => {
  if (mayBulkFillFromSelection(value)) return 'track.fillAll';
  return classifyGenreSlot(slot) === 'foreign' ? 'track.fillAllForeignGenre' : 'track.fillAllNoGenre';
};
const canAddGenre = (count) => typeof count === 'number' && count < MAX_GENRES;
const canRemoveGenre = (count) => typeof count === 'number' && count > 1;

// The option value that shows `code` in a list built for `stored`: the
// kept-as-is option for the stored code that must be preserved, the
// genre's number for a named one, else no genre.
const genreValueFor = (code, stored) => {
  if (genreSlotNeedsPreserving(stored) && code.table === stored.table && code.index === stored.index) return 'ro';
  return classifyGenreSlot(code) === 'named' ? String(code.index) : '0';
};

// The text of the option that keeps a stored code as it is.
const storedCodeLabel = (slot) => `table ${slot.table} / index ${slot.index}`;

// The four slots a scope writes: non-empty codes in order, padded.
const genre4 = (codes) => {
  const out = (Array.isArray(codes) ? codes : [])
    .filter((c) => c !== null && typeof c === 'object' && int(c.table) !== null && c.table !== 0)
    .slice(0, MAX_GENRES)
    .map((c) => ({ table: c.table, index: int(c.index) === null ? 0 : c.index }));
  while (out.length < MAX_GENRES) out.push({ table: 0, index: 0 });
  return out;
};

export { MAX_GENRES, GENRE_NAMES, classifyGenreSlot, genreSlotNeedsPreserving, genreSlotIsReadOnly, mayBulkFillGenreSlot, mayBulkFillFromSelection, fillButtonHintKey, canAddGenre, canRemoveGenre, storedCodeLabel, genreValueFor, genre4 };
