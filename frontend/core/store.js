// The editor's state: the open disc, what the person typed and chose, the
// baselines edits are measured against, and the queues of the page. Screens
// read it; they change it only through the named functions here.

import AboutLogic from '../settings/about-logic.js';
import NewDiscLogic from '../shared/new-disc-logic.js';

export const S = {
  busy: false,
  modalOpen: false,
  modalOnClose: null,
  helpSection: null,
  settings: { ...AboutLogic.SETTINGS_DEFAULTS },
  metaSource: 'discogs',
  updateAvailable: null,
  isoPath: null,
  album: null,
  editable: null,
  areaChannelPick: {},
  scanEntries: null,
  selArea: 0,
  separate: false,
  trackCount: 0,
  ...NewDiscLogic.clearedForNewDisc(),
  ...NewDiscLogic.clearedMarkEdits(),
  ...NewDiscLogic.clearedTrackOffsets(),
};

export let appVersion = '';
export function setAppVersion(version) {
  appVersion = version;
}

// Settles when the start-up calls (version, settings) have answered.
export let started = Promise.resolve();
export function setStarted(promise) {
  started = promise;
}

// True while save_iso is writing: shutting the window then waits for it.
export let saveInFlight = false;
export function setSaveInFlight(on) {
  saveInFlight = on;
}
