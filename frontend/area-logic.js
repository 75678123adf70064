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

  return { displayAreaIndex, byAreaTabs, areaViewForNewDisc };
})();

if (typeof module !== 'undefined' && module.exports) module.exports = AreaLogic;
