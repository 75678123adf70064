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
//
// The window's words and cards for a refusal, chosen by its kind and
// values. The kinds with words of the window's own (advice that names the
// window's buttons and cards) map to page catalog sentences; every other
// refusal shows the back end's sentence, already in the person's language.
// Pure: areas and character sets are named by the functions the caller
// gives, and lines come back as {key, args} for the catalog, or {text} when
// shown as they are.
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The refusal record of a preview reply or of a refused call, or null.
const refusalOf = (reply) => {
  if (!isObject(reply) || !isObject(reply.refusal) || typeof reply.refusal.kind !== 'string') return null;
  return { kind: reply.refusal.kind, args: isObject(reply.refusal.args) ? reply.refusal.args : {} };
};
const isKind = (refusal, kind) => isObject(refusal) && refusal.kind === kind;

// A language as the record carries it: two letters, or a byte pair shown
// as "[a, b]".
const languageWord = (language) => {
  if (Array.isArray(language)) return `[${language.map((x) => Number(x) & 0xff).join(', ')}]`;
  return typeof language === 'string' ? language : '';
};

const charsetRefusalKey = (cardFollows) => (cardFollows ? 'save.charFact' : 'save.charErr');

// A character the channel's set cannot hold, outside a catalogue number
// (which is ASCII in every language): the one refusal the character-set
// card answers.
const isCharsetRefusal = (refusal) => isKind(refusal, 'CharacterNotInCharset') && refusal.args.catalogNumber !== true;

// The channel a character refusal names (its plan index), or null.
const refusalLocale = (refusal) => {
  const locale = isKind(refusal, 'CharacterNotInCharset') ? refusal.args.locale : null;
  return Number.isInteger(locale) ? locale : null;
};

// Which one-click card a refused preview leads to: "normalize", "repair",
// "charset" or null. `holds(op)`: the typed plan holds that edit already;
// `onSelectedTab(refusal)`: a character refusal concerns the tab on screen.
const cardKind = (refusal, holds, onSelectedTab) => {
  if (isKind(refusal, 'EmptyTextChannelsRequireNormalizeFirst') && !holds('NormalizeEmptyTextChannels')) return 'normalize';
  if (isKind(refusal, 'AliasedPositionsRequireRepairFirst') && !holds('RepairAliasedPositions')) return 'repair';
  if (isCharsetRefusal(refusal) && onSelectedTab(refusal)) return 'charset';
  return null;
};

const WORDS = {
  CharacterNotInCharset: (a, factOnly, names) =>
    a.catalogNumber === true
      ? { key: 'save.charErrCatalog', args: { ch: a.character } }
      : { key: charsetRefusalKey(factOnly), args: { ch: a.character, cs: names.charset(Number(a.charsetCode)) } },
  EmptyTextChannelsRequireNormalizeFirst: () => ({ key: 'save.normalizeErr', args: {} }),
  NonStandardTextCannotNormalize: () => ({ key: 'save.normalizeCarriesTextErr', args: {} }),
  RequiredRegionMissing: (a) => {
    if (a.region === 'brokenMirror') return { key: 'save.brokenMirror', args: {} };
    if (a.region === 'noTrackTextBlock') return { key: 'save.noTrackTextBlock', args: {} };
    return null;
  },
  TrackTextUnreadable: () => ({ key: 'save.trackTextUnreadable', args: {} }),
  AliasedPositionsRequireRepairFirst: () => ({ key: 'save.aliasedErr', args: {} }),
  MasterChannelHasNoText: () => ({ key: 'err.masterChannelNoText', args: {} }),
  AreaChannelAmbiguous: (a, _factOnly, names) => ({ key: 'save.areaChannelUndecided', args: { area: names.area(Number(a.area)), lang: languageWord(a.language) } }),
};

// The line for a refusal: the window's words for its kind, else `message`
// (the back end's sentence) as it is. `names`: {area(index) -> name,
// charset(code) -> name}; `factOnly`: a card with advice follows.
function refusalLine(refusal, message, factOnly, names) {
  const words = isObject(refusal) && Object.hasOwn(WORDS, refusal.kind) ? WORDS[refusal.kind] : null;
  const line = words ? words(isObject(refusal.args) ? refusal.args : {}, factOnly, names) : null;
  if (line) return line;
  return { text: message === null || message === undefined ? '' : String(message) };
}

const KINDS_WITH_WORDS = Object.keys(WORDS);

export { refusalOf, isKind, refusalLocale, cardKind, refusalLine, KINDS_WITH_WORDS };
