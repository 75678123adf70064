// Which of the files dropped on the window opens: the first disc image by
// its name, whatever the case of the extension. Pure functions.
const isIso = (path) => typeof path === 'string' && path.toLowerCase().endsWith('.iso');

// The path to open, or null when no dropped file is a disc image.
const droppedIso = (paths) => (Array.isArray(paths) ? paths : []).find(isIso) || null;

export { droppedIso };
