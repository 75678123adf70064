// Languages and character sets a text channel may be given: the ISO 639-1
// codes the library accepts (the same list), the one it does not write,
// and the problems the language dialogs name. Pure functions.
const LanguageLogic = (() => {
  const ISO639_1 = (
    'aa ab ae af ak am an ar as av ay az ba be bg bi bm bn bo br bs ca ce ch co cr cs cu cv cy da de dv dz ee el en ' +
    'eo es et eu fa ff fi fj fo fr fy ga gd gl gn gu gv ha he hi ho hr ht hu hy hz ia id ie ig ii ik io is it iu ja jv ' +
    'ka kg ki kj kk kl km kn ko kr ks ku kv kw ky la lb lg li ln lo lt lu lv mg mh mi mk ml mn mr ms mt my na nb nd ne ' +
    'ng nl nn no nr nv ny oc oj om or os pa pi pl ps pt qu rm rn ro ru rw sa sc sd se sg si sk sl sm sn so sq sr ss st ' +
    'su sv sw ta te tg th ti tk tl tn to tr ts tt tw ty ug uk ur uz ve vi vo wa wo xh yi yo za zh zu'
  ).split(' ');
  const NOT_WRITTEN = ['uk'];
  const SINGLE_BYTE_CHARSETS = ['Iso646', 'Iso8859_1', 'Iso8859_1Esc'];
  const KNOWN = new Set(ISO639_1);

  const typedCode = (s) => (typeof s === 'string' ? s.trim().toLowerCase() : '');
  const isIso6391 = (code) => typeof code === 'string' && /^[a-z]{2}$/.test(code) && KNOWN.has(code);
  const isNotWritten = (code) => typeof code === 'string' && NOT_WRITTEN.includes(code.toLowerCase());
  const newChannelProblem = (code) => {
    if (!isIso6391(code)) return 'notIso';
    if (isNotWritten(code)) return 'notWritten';
    return null;
  };
  const PROBLEM_KEYS = { notIso: 'locale.codeNotIso', notWritten: 'locale.codeNotWritten', duplicate: 'locale.duplicate' };
  const problemKey = (problem) => (Object.prototype.hasOwnProperty.call(PROBLEM_KEYS, problem) ? PROBLEM_KEYS[problem] : null);

  return { ISO639_1, NOT_WRITTEN, SINGLE_BYTE_CHARSETS, typedCode, isIso6391, isNotWritten, newChannelProblem, problemKey };
})();

if (typeof module !== 'undefined' && module.exports) module.exports = LanguageLogic;
