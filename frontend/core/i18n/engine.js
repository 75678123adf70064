// The page's message engine. The generator puts it after the tables
// (I18N_KEYS, I18N_TEXTS) and the composed messages (I18N_COMPOSED), so that
// I18N holds, per language and in catalog order, each key's text or function.
// The module the generator makes imports PluralLogic (plural-logic.js) and
// exports these names.

const I18N = (() => {
  const own = (o, k) => o !== null && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k);
  const out = {};
  for (const lang of Object.keys(I18N_TEXTS)) {
    const table = Object.create(null);
    const composed = own(I18N_COMPOSED, lang) ? I18N_COMPOSED[lang] : {};
    for (const key of I18N_KEYS) {
      if (own(composed, key)) table[key] = composed[key];
      else if (own(I18N_TEXTS[lang], key)) table[key] = I18N_TEXTS[lang][key];
    }
    out[lang] = table;
  }
  return out;
})();

let LANG = 'en';

function setLang(code) {
  LANG = typeof code === 'string' && Object.prototype.hasOwnProperty.call(I18N, code) ? code : 'en';
}

function uiLanguages() {
  return Object.keys(I18N).map((code) => ({ code, label: I18N[code]['lang.self'] || code }));
}

// One pass over the template: a value that itself looks like a placeholder
// ("{n}" in a disc title) is never filled again.
function fillPlaceholders(text, params) {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

function t(key, params) {
  const p = params !== null && typeof params === 'object' ? params : {};
  const table = I18N[LANG] || I18N.en;
  let value = table[key];
  if (value === undefined) value = I18N.en[key];
  if (value === undefined) return String(key);
  if (typeof value === 'function') return value(p);
  return fillPlaceholders(PluralLogic.expand(value, p), p);
}

function ruPlural(n, one, few, many) {
  return PluralLogic.ru(n, one, few, many);
}

function enS(n, word) {
  return PluralLogic.en(n, word, word + 's');
}

function asList(value) {
  if (Array.isArray(value)) return value.map((v) => String(v));
  if (value === null || value === undefined || value === '') return [];
  return [String(value)];
}

function joinAnd(list, word) {
  const items = asList(list);
  if (items.length === 0) return '';
  if (items.length === 1) return items[0];
  return items.slice(0, -1).join(', ') + String(word) + items[items.length - 1];
}

// The field writes a language change asks the person to redo:
// [{tab, items: [{field, track, area, value}]}], every text present (empty
// when missing) and `track` a number or null.
function lsGroups(value) {
  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const groups = Array.isArray(value) ? value : [];
  return groups.map((g) => {
    const group = g !== null && typeof g === 'object' ? g : {};
    const items = Array.isArray(group.items) ? group.items : [];
    return {
      tab: text(group.tab),
      items: items.map((i) => {
        const item = i !== null && typeof i === 'object' ? i : {};
        const track = Number(item.track);
        return {
          field: text(item.field),
          track: item.track === null || item.track === undefined || !Number.isFinite(track) ? null : track,
          area: text(item.area),
          value: text(item.value),
        };
      }),
    };
  });
}

// "the field "Title" of track 03 of the area "Stereo"": `withArea` names the
// area (when the writes touch two), `prep` is "of" or "in" before it.
function lsFieldEn(item, withArea, prep) {
  const [i] = lsGroups([{ items: [item] }])[0].items;
  let s = `the field "${i.field}"`;
  if (i.track !== null) s += ` of track ${String(i.track).padStart(2, '0')}`;
  if (withArea && i.area) s += ` ${prep === 'in' ? 'in' : 'of'} the area "${i.area}"`;
  return s;
}

function lsFieldRu(item, withArea) {
  const [i] = lsGroups([{ items: [item] }])[0].items;
  let s = `поле «${i.field}»`;
  if (i.track !== null) s += ` трека ${String(i.track).padStart(2, '0')}`;
  if (withArea && i.area) s += ` в области «${i.area}»`;
  return s;
}
