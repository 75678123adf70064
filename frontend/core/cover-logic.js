// Which top-level regions a dialog or the busy veil makes inert, and the
// dialog state an opening or a closing leaves. Pure functions.
// parts: [{key, cover}] in page order, cover "veil", "dialog" or none.
const coveredParts = (parts) => {
  let top = -1;
  parts.forEach((p, i) => {
    if (p.cover) top = i;
  });
  if (top < 0) return [];
  const underDialog = parts[top].cover === 'dialog';
  const out = [];
  parts.forEach((p, i) => {
    if (i === top) return;
    if (underDialog && p.key === 'help-panel') return;
    out.push(i);
  });
  return out;
};

// ---- dialog state ----

const modalShown = () => ({ modalOpen: true, modalOnClose: null });
const modalClosed = () => ({ modalOpen: false, modalOnClose: null });

export { coveredParts, modalShown, modalClosed };
