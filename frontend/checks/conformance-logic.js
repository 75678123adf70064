// How the panel above the editor reads an opened disc: its state (broken,
// repairable, checks failed, not every check ran, ok), its colour, and the blocks that name damage.
const findingsOf = (album) => (album && Array.isArray(album.conformance) ? album.conformance : []);
const failedOf = (album) => (album && Array.isArray(album.failedChecks) ? album.failedChecks : []);

// `audio`: the reply of a full audio check of this disc, or none.
const bannerState = (album, audio) => {
  const findings = findingsOf(album);
  if (findings.some((f) => f && f.category === 'C')) return 'broken';
  if (findings.some((f) => f && f.category === 'A')) return 'repairable';
  if (failedOf(album).length > 0) return 'checksFailed';
  // Conformant by the check's own verdict only: every check ran and none
  // failed. A disc some checks could not judge is said to be neither; one
  // whose audio the full check found damaged conforms in its structure only.
  if (!album || album.conformant !== true) return 'unsettled';
  return fullDamaged(audio) ? 'audioLost' : 'ok';
};

const showsUnsettledLine = (state) => state === 'unsettled';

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
const showsFullAudioLine = (audio) => fullDamaged(audio);

// The categories of the details section, in order, with their findings.
const detailGroups = (findings) =>
  ['A', 'B', 'C']
    .map((category) => ({
      category,
      headingKey: `conf.cat${category}`,
      findings: (Array.isArray(findings) ? findings : []).filter((f) => f && f.category === category),
    }))
    .filter((g) => g.findings.length > 0);

// ---- the verification dialog ----

const listOf = (v) => (Array.isArray(v) ? v : []);
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// Failed audio checks count in neither verdict's total.
const structureChecks = (report) => Math.max(0, num(report && report.checksRun) - listOf(report && report.audioViolations).length);

const answered = (audio) => Boolean(audio) && typeof audio === 'object' && audio.cancelled !== true;
const fullDamaged = (audio) => answered(audio) && audio.clean !== true && listOf(audio.lines).length > 0;

const audioDamaged = (report, audio) => listOf(report && report.audioViolations).length > 0 || fullDamaged(audio);

// The line of a conformant disc: whether it may also vouch for the audio.
// The look of that line: a tick only while nothing known says the audio is
// damaged, as the command line's verdict says.
const verdictClass = (report, audio) => (audioDamaged(report, audio) ? 'warn' : 'ok-line');

const conformantVerdict = (report, audio) => ({
  key: audioDamaged(report, audio) ? 'verify.conformantStructure' : 'verify.conformant',
  pass: num(report && report.checksPassed),
  n: structureChecks(report),
});

// The audio block: the quick check's findings and the full check's in one
// list; a clean full reply is told only when the quick check found nothing.
const audioBlock = (quick, audio) => {
  const q = listOf(quick).map(String);
  const full = answered(audio);
  const damaged = fullDamaged(audio);
  return {
    block: q.length > 0 || damaged ? [...q, ...(damaged ? listOf(audio.lines).map(String) : [])] : [],
    plain: q.length > 0 || damaged || !full ? [] : listOf(audio.lines).map(String),
    unreadable: full ? listOf(audio.unreadable).map(String) : [],
    notices: full ? listOf(audio.notices).map(String) : [],
    seekIndex: full ? listOf(audio.seekIndex).map(String) : [],
  };
};

// Decimal gigabytes with one digit after the separator.
const gbText = (bytes, sep) => {
  const tenths = Math.round(Math.max(0, num(bytes)) / 1e8);
  return `${Math.floor(tenths / 10)}${sep === undefined ? '.' : sep}${tenths % 10}`;
};

// A token no earlier run in another millisecond had; never 0.
const audioCheckToken = (nowMs, random) => {
  const now = Math.max(0, Math.floor(num(nowMs)));
  const r = ((Math.floor(num(random) * 1000) % 1000) + 1000) % 1000;
  return now * 1000 + r + 1;
};

const audioProgress = (done, total, elapsedSecs) => {
  const d = num(done);
  const n = num(total);
  const frac = n > 0 ? Math.min(1, d / n) : 0;
  const elapsed = num(elapsedSecs);
  const eta = frac > 0.01 && elapsed > 0 ? (elapsed * (1 - frac)) / frac : null;
  return { frac, eta };
};

// "<1s", "42s", "3:07".
const fmtDuration = (secs) => {
  const s = Math.max(0, num(secs));
  if (s < 1) return '<1s';
  const whole = Math.round(s);
  if (whole >= 60) return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
  return `${whole}s`;
};

export { bannerState, bannerClass, brokenBlocks, showsOkLine, showsUnsettledLine, showsAudioLine, showsFullAudioLine, detailGroups, structureChecks, audioDamaged, conformantVerdict, verdictClass, audioBlock, gbText, audioCheckToken, audioProgress, fmtDuration };
