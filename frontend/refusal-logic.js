// The reply shape of a refusal, the same for the save preview and the save:
//   preview_changes -> {..., "refused": "<sentence>", "refusal": {"kind": K, "args": {...}} | null,
//                        "refusalDiagnostic": "<technical sentence>" | null, ...}
//   save_iso failure -> {"message": "<sentence>", "refusal": {"kind": K, "args": {...}}}
//                       (a write that could not be checked carries "unverified" and no "refusal")
// K is the library's edit-error kind by name ("CharacterNotInCharset", "AreaChannelAmbiguous",
// ...; the innermost one, never "PlanEditFailed"), or "Other" for a refusal that is no edit
// error (the write gate, a layout check, reading the image). "args" holds the kind's values as
// plain JSON under fixed camelCase names (areas, tracks and channels as 0-based indices,
// character-set codes as numbers, a language as its two letters or its byte pair). The
// sentence is the back end's, in the language chosen; the page chooses its words and its
// cards by kind and args, never by reading the sentence.
// The engine's English refusals in the window's words. Each refusal a person
// can reach with ordinary edits is recognised by a fixed part of its wording
// and becomes a catalog sentence with the numbers and names it carries;
// anything else passes unchanged (refusals the back end already words pass
// this way). Pure: areas and character sets are named by the functions the
// caller gives, and sentences come back as {key, args} for the catalog, or
// {text} when shown as they are.
const RefusalLogic = (() => {
  const NUM = '(\\d+)';
  // A language as the engine writes it: quoted, a bracketed byte pair, or a bare token.
  const LANG = '("(?:[^"\\\\]|\\\\.)*"|\\[[^\\]]*\\]|[^\\s"\\[\\]]+)';
  const unquote = (lang) => (lang.startsWith('"') && lang.endsWith('"') ? unescapeEngineQuoted(lang.slice(1, -1)) : lang);

  // Undoes the engine's quoting of a value, never failing.
  function unescapeEngineQuoted(input) {
    const s = String(input === null || input === undefined ? '' : input);
    let out = '';
    for (let i = 0; i < s.length; i += 1) {
      const c = s[i];
      if (c !== '\\') {
        out += c;
        continue;
      }
      if (i + 1 >= s.length) {
        out += c;
        continue;
      }
      const n = s[i + 1];
      const simple = { n: '\n', r: '\r', t: '\t', 0: '\0' };
      if (n in simple) {
        out += simple[n];
        i += 1;
      } else if (n === 'u' && s[i + 2] === '{') {
        const close = s.indexOf('}', i + 3);
        if (close < 0) {
          out += '\\u';
          i += 1;
          continue;
        }
        const digits = s.slice(i + 3, close);
        const code = /^[0-9a-fA-F]+$/.test(digits) ? parseInt(digits, 16) : NaN;
        if (Number.isFinite(code) && code <= 0x10ffff) out += String.fromCodePoint(code);
        else out += s.slice(i, close + 1);
        i = close;
      } else {
        out += n;
        i += 1;
      }
    }
    return out;
  }

  const charsetRefusalKey = (cardFollows) => (cardFollows ? 'save.charFact' : 'save.charErr');

  const CHAR_WITH_FIELD = /character '(.+?)' cannot be encoded in charset code (\d+) \(field ([^)]*)\)/;
  const CHAR_ONLY = /character '(.+?)' cannot be encoded in charset code (\d+)/;

  const areaChannelRefusal = (raw) => {
    const forms = [
      new RegExp(`area ${NUM} declares language ${LANG} in more than one character set`),
      new RegExp(`the disc declares language ${LANG} in ${NUM} character sets and area ${NUM} declares it once`),
      new RegExp(`the disc declares language ${LANG} in ${NUM} character sets and area ${NUM} declares it in ${NUM} others`),
    ];
    const channels = (raw.match(/channel \d+ \(character set \d+\)/g) || []).length;
    let m = forms[0].exec(raw);
    if (m && channels >= 2) return { area: Number(m[1]), lang: unquote(m[2]) };
    m = forms[1].exec(raw);
    if (m && channels >= 1) return { area: Number(m[3]), lang: unquote(m[1]) };
    m = forms[2].exec(raw);
    if (m && channels >= 2) return { area: Number(m[3]), lang: unquote(m[1]) };
    return null;
  };

  // raw: the engine's sentence; names: {area(index) -> name, charset(code) -> name}.
  function friendlyEditError(raw, factOnly, names) {
    if (typeof raw !== 'string') return { text: raw === null || raw === undefined ? '' : String(raw) };
    const area = (i) => names.area(Number(i));
    const cs = (n) => names.charset(Number(n));
    const lower = raw.toLowerCase();
    let m = CHAR_WITH_FIELD.exec(raw);
    if (m) {
      if (m[3].toLowerCase().includes('catalog')) return { key: 'save.charErrCatalog', args: { ch: m[1] } };
      return { key: charsetRefusalKey(factOnly), args: { ch: m[1], cs: cs(m[2]) } };
    }
    m = CHAR_ONLY.exec(raw);
    if (m) return { key: charsetRefusalKey(factOnly), args: { ch: m[1], cs: cs(m[2]) } };
    if (raw.includes('bring the disc to standard first')) return { key: 'save.normalizeErr', args: {} };
    if (raw.includes('it cannot be brought to standard automatically')) return { key: 'save.normalizeCarriesTextErr', args: {} };
    if (lower.includes('required trackText (toc-1) region is missing'.toLowerCase())) return { key: 'save.noTrackTextBlock', args: {} };
    if (lower.includes('has a track title table, but the program cannot read it')) return { key: 'save.trackTextUnreadable', args: {} };
    if (/required (areatoc \(toc-2 mirror\)|isrcgenrelist|tracktext) region is missing/.test(lower)) return { key: 'save.brokenMirror', args: {} };
    if ((m = /area (\d+) declares a used text channel with no title or area text/.exec(raw)))
      return { key: 'err.strandedChannel', args: { area: area(m[1]) } };
    if ((m = /area (\d+): the last per-track title was cleared/.exec(raw))) return { key: 'err.trackTextTableEmptied', args: { area: area(m[1]) } };
    if (lower.includes('a language has no disc-level text')) return { key: 'err.masterChannelNoText', args: {} };
    if (raw.includes('run a RepairAliasedPositions edit first')) return { key: 'save.aliasedErr', args: {} };
    if ((m = /cannot add another text field to track (\d+) - it already has (\d+) text item/.exec(raw)))
      return { key: 'save.overCapErr', args: { track: m[1], n: Number(m[2]) } };
    if (raw.includes('the spec maximum is 10 items per track per text channel')) return { key: 'save.overCapErrGeneric', args: {} };
    if ((m = /invalid Disc_Date: year = (\d+), month = (\d+), day = (\d+)/.exec(raw)))
      return { key: 'err.invalidDate', args: { year: m[1], month: m[2], day: m[3] } };
    if ((m = /invalid Album_Set: size = (\d+), sequence = (\d+)/.exec(raw)))
      return { key: 'err.invalidAlbumSet', args: { size: m[1], sequence: m[2] } };
    if ((m = /"((?:[^"\\]|\\.)*)" is not a valid 12-character ISRC \(ISO 3901 format CCXXXYYNNNNN\)/.exec(raw)))
      return { key: 'err.invalidIsrc', args: { value: unescapeEngineQuoted(m[1]) } };
    if ((m = /repair would push the heap to (\d+) bytes - exceeds the spec maximum of (\d+) bytes/.exec(raw)))
      return { key: 'err.repairExceedsHeap', args: { used: Number(m[1]), budget: Number(m[2]) } };
    if ((m = /cannot add locale - disc already has the spec maximum of (\d+) text channel/.exec(raw)))
      return { key: 'err.localeLimitReached', args: { current: Number(m[1]) } };
    if ((m = /cannot add\/remove a locale - area (\d+) has tracks/.exec(raw))) return { key: 'err.opaqueTrackText', args: { area: area(m[1]) } };
    if ((m = /required (.+?) region is missing from the disc model/.exec(raw))) return { key: 'err.requiredRegionMissing', args: { what: m[1] } };
    if ((m = /the backup Area TOC \(TOC-2\) of area (\d+) could not be brought into agreement/.exec(raw)))
      return { key: 'err.mirrorRepairIncomplete', args: { area: area(Number(m[1]) - 1) } };
    if (raw.includes('the backup Area TOC (TOC-2) slot is too small to rebuild')) return { key: 'err.mirrorSlotTooSmall', args: {} };
    if ((m = /the (?:Area TOC list|Manuf_Info) region declares an implausible size \((\d+) bytes\)/.exec(raw)))
      return { key: 'err.regionImplausiblyLarge', args: { bytes: Number(m[1]) } };
    if (raw.includes('the source image could not be read while repairing it')) return { key: 'err.sourceImageUnreadable', args: {} };
    const channel = areaChannelRefusal(raw);
    if (channel) return { key: 'save.areaChannelUndecided', args: { area: area(channel.area), lang: channel.lang } };
    if ((m = new RegExp(`the character set of text channel ("(?:[^"\\\\]|\\\\.)*"|\\[[^\\]]*\\]) \\(Character_Set_Code ${NUM}\\) cannot be worked out`).exec(raw)))
      return { key: 'err.setLocaleNoSingleByteFit', args: { lang: unquote(m[1]), cs: cs(m[2]) } };
    if ((m = /a language cannot be added to area (\d+): its text channels stand in another order/.exec(raw)))
      return { key: 'err.areaTextChannelsOutOfOrder', args: { area: area(m[1]) } };
    return { text: raw };
  }

  const isAliasedPositionsError = (raw) => typeof raw === 'string' && raw.includes('run a RepairAliasedPositions edit first');
  const isNormalizeNeededError = (raw) => typeof raw === 'string' && raw.includes('bring the disc to standard first');
  const isNormalizeCarriesTextError = (raw) =>
    typeof raw === 'string' && raw.includes('it cannot be brought to standard automatically');

  return {
    unescapeEngineQuoted,
    charsetRefusalKey,
    areaChannelRefusal,
    friendlyEditError,
    isAliasedPositionsError,
    isNormalizeNeededError,
    isNormalizeCarriesTextError,
  };
})();

if (typeof module !== 'undefined' && module.exports) module.exports = RefusalLogic;
