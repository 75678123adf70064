// Rules of the settings dialog, the About box, the tip routes and the
// language switch's re-rendering of the back end's sentences. Pure functions
// of their arguments: no page, no commands, no catalog.

// File-name mask fields: inserting a variable, what is saved, which
// variables have no value in a scope.
const MaskLogic = (() => {
  const asText = (v) => (typeof v === 'string' ? v : '');

  const insert = (text, selStart, selEnd, token) => {
    const t = asText(text);
    const tok = asText(token);
    let start = Number.isFinite(selStart) ? Math.trunc(selStart) : t.length;
    let end = Number.isFinite(selEnd) ? Math.trunc(selEnd) : start;
    if (end < start) [start, end] = [end, start];
    start = Math.min(Math.max(start, 0), t.length);
    end = Math.min(Math.max(end, start), t.length);
    return { text: t.slice(0, start) + tok + t.slice(end), cursor: start + tok.length };
  };

  // An empty mask means the built-in one, which is never written out.
  const forSave = (mask) => (typeof mask === 'string' ? mask.trim() : '');

  const scopeHasTrackValues = (scope) => scope === 'trackFile';

  const disabledTokens = (placeholders, scope) => {
    if (scopeHasTrackValues(scope) || !Array.isArray(placeholders)) return [];
    return placeholders.filter((p) => p && p.perTrack === true).map((p) => p.token);
  };

  const needsDisabledHint = (placeholders, scope) => disabledTokens(placeholders, scope).length > 0;

  return { insert, forSave, scopeHasTrackValues, disabledTokens, needsDisabledHint };
})();

// Where a tip goes: PayPal, and a card page priced in won for a Korean
// system and in euro for every other.
const PayLogic = (() => {
  const PAYPAL_URL = 'https://www.paypal.com/donate/?hosted_button_id=ORVISKTIP';
  const STRIPE_EUR_URL = 'https://donate.stripe.com/orvisk-eur';
  const STRIPE_KRW_URL = 'https://donate.stripe.com/orvisk-krw';

  const isKorean = (language) => {
    if (typeof language !== 'string') return false;
    const code = language.trim().toLowerCase().replace(/_/g, '-');
    return code === 'ko' || code.startsWith('ko-');
  };

  const stripeUrlFor = (language) => (isKorean(language) ? STRIPE_KRW_URL : STRIPE_EUR_URL);

  const tipRoutesFor = (language) => [
    { id: 'paypal', url: PAYPAL_URL },
    { id: 'stripe', url: stripeUrlFor(language) },
  ];

  return { isKorean, stripeUrlFor, tipRoutesFor, PAYPAL_URL, STRIPE_EUR_URL, STRIPE_KRW_URL };
})();

// The program's facts as the header and the About box show them.
const AboutLogic = (() => {
  const PROJECT_PAGE = 'https://orvisk.tamberlo.org/';
  const SETTINGS_DEFAULTS = {
    discogsToken: '',
    blockTrackMismatch: true,
    language: 'en',
    checkUpdates: true,
    albumFolderMask: '',
    trackFileMask: '',
    editMasterFileMask: '',
    replaceUnsupportedChars: true,
  };

  const two = (n) => String(n).padStart(2, '0');

  // "2026-12-15 19:05 UTC" from decimal Unix seconds; empty for anything
  // that is not a whole positive number.
  const buildTime = (built) => {
    const text = typeof built === 'number' ? String(built) : typeof built === 'string' ? built.trim() : '';
    if (!/^\d+$/.test(text)) return '';
    const seconds = Number(text);
    if (!Number.isFinite(seconds) || seconds <= 0) return '';
    const d = new Date(seconds * 1000);
    if (Number.isNaN(d.getTime())) return '';
    return `${d.getUTCFullYear()}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())} ${two(d.getUTCHours())}:${two(d.getUTCMinutes())} UTC`;
  };

  // Every switch counts as on unless it is exactly false.
  const switchOn = (value) => value !== false;

  return { PROJECT_PAGE, SETTINGS_DEFAULTS, buildTime, switchOn };
})();

// The back end's sentences of an open disc travel with their deferred form;
// a language switch re-renders them all in one call and writes the texts
// back into the records they came from.
const SpecLogic = (() => {
  const isObject = (v) => v !== null && typeof v === 'object';
  const list = (v) => (Array.isArray(v) ? v : []);

  // Places in `album` whose text follows the language: [{spec, put(text)}].
  const places = (album) => {
    const out = [];
    if (!isObject(album)) return out;
    const pairs = [
      ['warnings', 'warningSpecs'],
      ['failedChecks', 'failedCheckSpecs'],
    ];
    for (const [texts, specs] of pairs) {
      list(album[specs]).forEach((spec, i) => {
        if (!isObject(spec) || !Array.isArray(album[texts]) || i >= album[texts].length) return;
        out.push({ spec, put: (text) => (album[texts][i] = text) });
      });
    }
    for (const finding of list(album.conformance)) {
      if (!isObject(finding)) continue;
      if (isObject(finding.titleSpec)) out.push({ spec: finding.titleSpec, put: (text) => (finding.title = text) });
      if (isObject(finding.detailSpec)) out.push({ spec: finding.detailSpec, put: (text) => (finding.detail = text) });
    }
    return out;
  };

  // The specs to send, in order.
  const collect = (album) => places(album).map((p) => p.spec);

  // Writes the rendered texts back into `album` (the records captured before
  // the call, never a disc opened meanwhile). Nothing is written unless the
  // reply has exactly one text per spec.
  const apply = (album, texts) => {
    const targets = places(album);
    if (!Array.isArray(texts) || texts.length !== targets.length || texts.some((t) => typeof t !== 'string')) return false;
    targets.forEach((p, i) => p.put(texts[i]));
    return true;
  };

  return { collect, apply };
})();

if (typeof module !== 'undefined' && module.exports) module.exports = { MaskLogic, PayLogic, AboutLogic, SpecLogic };
