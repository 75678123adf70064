// The program's facts as the header and the About box show them.
const PROJECT_PAGE = 'https://orvisk.tamberlo.org/';
const SETTINGS_DEFAULTS = {
  discogsToken: '',
  blockTrackMismatch: true,
  language: 'en',
  checkUpdates: true,
  albumFolderMask: '',
  trackFileMask: '',
  editMasterFileMask: '',
  replaceUnsupportedChars: true,
};

const two = (n) => String(n).padStart(2, '0');

// "2026-12-15 19:05 UTC" from decimal Unix seconds; empty for anything
// that is not a whole positive number.
const buildTime = (built) => {
  const text = typeof built === 'number' ? String(built) : typeof built === 'string' ? built.trim() : '';
  if (!/^\d+$/.test(text)) return '';
  const seconds = Number(text);
  if (!Number.isFinite(seconds) || seconds <= 0) return '';
  const d = new Date(seconds * 1000);
  if (Number.isNaN(d.getTime())) return '';
  return `${d.getUTCFullYear()}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())} ${two(d.getUTCHours())}:${two(d.getUTCMinutes())} UTC`;
};

// Every switch counts as on unless it is exactly false.
const switchOn = (value) => value !== false;

export { PROJECT_PAGE, SETTINGS_DEFAULTS, buildTime, switchOn };
