// How the panel above the editor reads an opened disc: its state (broken,
// repairable, checks failed, ok), its colour, and the blocks that name damage.
const ConformanceLogic = (() => {
  const findingsOf = (album) => (album && Array.isArray(album.conformance) ? album.conformance : []);
  const failedOf = (album) => (album && Array.isArray(album.failedChecks) ? album.failedChecks : []);

  const bannerState = (album) => {
    const findings = findingsOf(album);
    if (findings.some((f) => f && f.category === 'C')) return 'broken';
    if (findings.some((f) => f && f.category === 'A')) return 'repairable';
    if (failedOf(album).length > 0) return 'checksFailed';
    return 'ok';
  };

  const bannerClass = (state) => (state === 'broken' ? 'banner-broken' : state === 'ok' ? 'banner-ok' : 'banner-neutral');

  // Category C findings as blocks: the damage findings together under one
  // heading (a catalog key), then every other broken finding under its own
  // title (a text). Each block lists the details to show.
  const brokenBlocks = (findings) => {
    const broken = (Array.isArray(findings) ? findings : []).filter((f) => f && f.category === 'C');
    const damage = broken.filter((f) => f.damage === true);
    const blocks = [];
    if (damage.length > 0) blocks.push({ headingKey: 'conf.brokenTitle', details: damage.map((f) => String(f.detail || '')) });
    for (const f of broken) {
      if (f.damage !== true) blocks.push({ heading: String(f.title || ''), details: [String(f.detail || '')] });
    }
    return blocks;
  };

  const showsOkLine = (state) => state === 'ok';
  const showsAudioLine = (album) => Boolean(album) && album.audioDamaged === true;

  // The categories of the details section, in order, with their findings.
  const detailGroups = (findings) =>
    ['A', 'B', 'C']
      .map((category) => ({
        category,
        headingKey: `conf.cat${category}`,
        findings: (Array.isArray(findings) ? findings : []).filter((f) => f && f.category === category),
      }))
      .filter((g) => g.findings.length > 0);

  return { bannerState, bannerClass, brokenBlocks, showsOkLine, showsAudioLine, detailGroups };
})();

if (typeof module !== 'undefined' && module.exports) module.exports = ConformanceLogic;
