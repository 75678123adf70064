// What a newly opened disc clears of the window's state, and what it keeps
// (with the reason); the remembered area-channel answers go with an open or
// a change of languages. Pure functions returning the fields to assign.
const clearedForNewDisc = () => ({
  coverUrl: '',
  searchHits: null,
  titleCaseSnapshot: null,
  localeOps: { added: [], removed: [], changed: {} },
  selLocale: 0,
  buf: [],
  giByArea: {},
  discTyped: {},
});
const clearedMarkEdits = () => ({ marksByArea: {} });
const clearedTrackOffsets = () => ({ trackOffsetByArea: {} });
const keptAcrossDiscs = () => ({
  busy: 'an operation clears its own flag, and no disc opens while one runs',
  sessionBackupDir: 'the backup folder chosen in this run of the program',
  metaSource: 'the online lookup source chosen for this run',
  scanEntries: 'the library worklist',
  updateAvailable: 'about the program, not the disc',
});
const areaChannelPickAfter = (picks, event) => (event === 'open' || event === 'languages' ? {} : picks);

export { clearedForNewDisc, clearedMarkEdits, clearedTrackOffsets, keptAcrossDiscs, areaChannelPickAfter };
