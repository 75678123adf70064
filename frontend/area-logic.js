// Which audio area the editor shows and whether the disc gets area tabs.
const AreaLogic = (() => {
  const list = (areas) => (Array.isArray(areas) ? areas : []);

  // The first area whose kind is "Stereo", else the first area.
  const displayAreaIndex = (areas) => {
    const i = list(areas).findIndex((a) => a !== null && typeof a === 'object' && a.kind === 'Stereo');
    return i < 0 ? 0 : i;
  };

  const byAreaTabs = (areas) => list(areas).length >= 2;

  const areaViewForNewDisc = (areas) => ({ selArea: displayAreaIndex(areas), separate: byAreaTabs(areas) });

  // ---- importing a release ----

  // The track total a release is held against: one area's count when both
  // areas hold the same tracks, else all of them together.
  const importTrackTotal = (relationship, counts) => {
    const c = Array.isArray(counts) ? counts.map((n) => Number(n) || 0) : [];
    if (relationship === 'identical' || relationship === 'identical_nameless') return c.length > 0 ? c[0] : 0;
    return c.reduce((a, b) => a + b, 0);
  };
  // Areas of different programmes hold no count a release could miss.
  const importCountBlocks = (relationship) => relationship !== 'different';
  const namelessTitles = (titles) =>
    (Array.isArray(titles) ? titles : []).every((t) => t === null || t === undefined || String(t).trim() === '');
  const importAreaRow = (matched, total, releaseCount, nameless) => {
    const params = { n: matched, of: total, release: releaseCount, rest: total - matched };
    if (!(matched > 0)) {
      const key = nameless && total !== releaseCount ? 'import.areaNoneNameless' : total === releaseCount ? 'import.areaNoneSameCount' : 'import.areaNone';
      return { ticked: false, enabled: false, key, params };
    }
    return { ticked: true, enabled: true, key: matched < total ? 'import.areaSome' : 'import.areaAll', params };
  };

  return { displayAreaIndex, byAreaTabs, areaViewForNewDisc, importTrackTotal, importCountBlocks, namelessTitles, importAreaRow };
})();

if (typeof module !== 'undefined' && module.exports) module.exports = AreaLogic;
