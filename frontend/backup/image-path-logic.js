// Paths of disc images in the backup dialogs: the folder a backup dialog
// starts in and the name a restore's save dialog offers. Pure functions.
// The folder of an image path by POSIX rules ("\\" is an ordinary
// character in a name): "." without a folder, "/" for the root.
const isoParentDir = (path) => {
  const text = typeof path === 'string' ? path : '';
  const cut = text.lastIndexOf('/');
  if (cut < 0) return '.';
  if (cut === 0) return '/';
  return text.slice(0, cut);
};

// The name a save dialog offers for a disc image: the last part of the
// path the backup records.
const isoFileName = (path) => {
  const text = typeof path === 'string' ? path : '';
  const name = text.slice(text.lastIndexOf('/') + 1);
  return name === '' ? 'restored.iso' : name;
};

export { isoParentDir, isoFileName };
