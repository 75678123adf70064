// The word helpers of the page's composed messages: counted words, lists read
// as a sentence, and the field writes a language change asks the person to
// redo. None of them throws: a missing or malformed argument reads as empty.
import * as PluralLogic from '../plural-logic.js';

export function ruPlural(n, one, few, many) {
  return PluralLogic.ru(n, one, few, many);
}

export function enS(n, word) {
  return PluralLogic.en(n, word, word + 's');
}

export function asList(value) {
  if (Array.isArray(value)) return value.map((v) => String(v));
  if (value === null || value === undefined || value === '') return [];
  return [String(value)];
}

export function joinAnd(list, word) {
  const items = asList(list);
  if (items.length === 0) return '';
  if (items.length === 1) return items[0];
  return items.slice(0, -1).join(', ') + String(word) + items[items.length - 1];
}

// The field writes a language change asks the person to redo:
// [{tab, items: [{field, track, area, value}]}], every text present (empty
// when missing) and `track` a number or null.
export function lsGroups(value) {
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
export function lsFieldEn(item, withArea, prep) {
  const [i] = lsGroups([{ items: [item] }])[0].items;
  let s = `the field "${i.field}"`;
  if (i.track !== null) s += ` of track ${String(i.track).padStart(2, '0')}`;
  if (withArea && i.area) s += ` ${prep === 'in' ? 'in' : 'of'} the area "${i.area}"`;
  return s;
}

export function lsFieldRu(item, withArea) {
  const [i] = lsGroups([{ items: [item] }])[0].items;
  let s = `поле «${i.field}»`;
  if (i.track !== null) s += ` трека ${String(i.track).padStart(2, '0')}`;
  if (withArea && i.area) s += ` в области «${i.area}»`;
  return s;
}
