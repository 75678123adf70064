// Which section the help panel opens at: the one chosen, else the one that
// fits the window's state or the dialog on screen. Pure functions.
const HELP_SECTIONS = ['start', 'edit', 'online', 'backup', 'verify', 'extract', 'settings'];
const MODAL_HELP = { extract: 'extract', settings: 'settings', restoreBackup: 'backup', backupNow: 'backup' };

const helpSectionFor = (discOpen) => (discOpen ? 'edit' : 'start');
const helpSectionToShow = (chosen, discOpen) => (HELP_SECTIONS.includes(chosen) ? chosen : helpSectionFor(discOpen));
const helpSectionAfterClose = () => null;
const helpSectionForModal = (helpKey) => {
  if (typeof helpKey !== 'string' || !Object.prototype.hasOwnProperty.call(MODAL_HELP, helpKey)) return null;
  const section = MODAL_HELP[helpKey];
  return HELP_SECTIONS.includes(section) ? section : null;
};

export { HELP_SECTIONS, helpSectionFor, helpSectionToShow, helpSectionAfterClose, helpSectionForModal };
