// The progress bar of a large save under the busy veil. Pure functions.
// What one "save-progress" payload shows: the stage line's key (null: an
// empty line) and the bar's width in whole percent, rounded to the
// nearest and kept within 0..100; null when the phase has no total, for
// which the bar sweeps instead of standing still at 0 %.
const saveProgressBar = (payload) => {
  const p = payload && typeof payload === 'object' ? payload : {};
  const phase = typeof p.phase === 'string' && p.phase !== '' ? p.phase : null;
  const total = Number(p.total);
  const done = Number(p.done);
  const width = total > 0 && Number.isFinite(done) ? Math.min(100, Math.max(0, Math.round((done * 100) / total))) : null;
  return { stageKey: phase === null ? null : `save.phase_${phase}`, width };
};

export { saveProgressBar };
