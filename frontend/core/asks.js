// What one screen asks of another. A screen calls these functions by name
// and never imports the screen that answers: the entry module (app.js) says
// once, at start, which function answers each ask. An ask nobody answers is
// a wiring fault and throws.

const ASKS = [
  // editor
  'unsavedChangeCount',
  'repairSave',
  'applyRelease',
  'offerTextChannel',
  // checks
  'showRepairFirstCard',
  // library
  'reopenScanList',
  'closeDisc',
  // backup
  'backupFolderFor',
  'runRestore',
  // settings
  'openSettings',
];

const answers = new Map();

// `table` names the function answering each ask; a name that is no ask, or
// an ask answered twice, is refused.
export function answerAsks(table) {
  for (const [name, fn] of Object.entries(table)) {
    if (!ASKS.includes(name)) throw new TypeError(`no ask is named "${name}"`);
    if (typeof fn !== 'function') throw new TypeError(`the answer to "${name}" must be a function`);
    if (answers.has(name)) throw new TypeError(`"${name}" is answered already`);
    answers.set(name, fn);
  }
}

function ask(name, args) {
  const fn = answers.get(name);
  if (!fn) throw new Error(`nothing answers "${name}"`);
  return fn(...args);
}

// How many edits the editor holds that the disc does not have yet.
export const unsavedChangeCount = (...args) => ask('unsavedChangeCount', args);
// The editor saves the repairs `codes` (a card's button).
export const repairSave = (...args) => ask('repairSave', args);
// The editor takes a looked-up release into its typed values.
export const applyRelease = (...args) => ask('applyRelease', args);
// The editor offers a text channel for the character set texts need.
export const offerTextChannel = (...args) => ask('offerTextChannel', args);
// The checks explain the repairs a save needs first.
export const showRepairFirstCard = (...args) => ask('showRepairFirstCard', args);
// The library list shown again.
export const reopenScanList = (...args) => ask('reopenScanList', args);
// The open disc closed, after asking before typed edits are dropped; then
// `then` runs (not when the person keeps the edits).
export const closeDisc = (...args) => ask('closeDisc', args);
// The folder a backup of the image goes to.
export const backupFolderFor = (...args) => ask('backupFolderFor', args);
// A backup written back over the image.
export const runRestore = (...args) => ask('runRestore', args);
// The settings dialog.
export const openSettings = (...args) => ask('openSettings', args);
