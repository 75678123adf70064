// Page messages whose sentence is composed from its arguments (lists, clauses
// that appear only for some values, words that agree with a count beyond what
// a plural construct can say, numbers written the way each language writes
// them). Every other message is a text in the
// tables beside this file. A function never throws: lists go through asList,
// structured arguments through lsGroups, and a missing argument reads as empty.
// The build reads the keys of the `en` and `ru` blocks below to check them
// against keys.txt and the tables.
import * as PluralLogic from '../plural-logic.js';
import { asList, enS, joinAnd, lsFieldEn, lsFieldRu, lsGroups, ruPlural } from './words.js';

const q = (s) => '"' + String(s) + '"';
const qru = (s) => '«' + String(s) + '»';
const num = (v) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};
const count = (list) => asList(list).length;
// Numbers as each language writes them: digit groups ("12,345" and
// "12 345") and the decimal comma of Russian. A value that is not a number
// is shown as given.
const grouped = (v, sep) => {
  const n = Number(v);
  if (v === undefined || v === null || v === '') return '0';
  if (!Number.isInteger(n)) return String(v);
  const digits = String(Math.abs(n)).replace(/\B(?=(\d{3})+(?!\d))/g, sep);
  return (n < 0 ? '-' : '') + digits;
};
const grpEn = (v) => grouped(v, ',');
const grpRu = (v) => grouped(v, '\u00a0');
const decRu = (v) => (v === undefined || v === null ? '' : String(v).replace('.', ','));
const text = (v) => (v === undefined || v === null ? '' : String(v));
// Track numbers as the extraction summary gives them ({list} already joined
// by ", ", {n} how many); a list given as an array is joined the same way.
const tracksOf = (p) => {
  const list = asList(p.list);
  const n = p.n === undefined || p.n === null || p.n === '' ? list.length : num(p.n);
  return { shown: list.join(', '), one: n === 1 };
};
// "Stereo: " before a sentence about one area; nothing when no area is named.
const areaPrefix = (p) => (text(p.area) ? `${text(p.area)}: ` : '');
const bytesEn = (n) => PluralLogic.en(num(n), 'byte', 'bytes');
const bytesRu = (n) => ruPlural(num(n), 'байт', 'байта', 'байт');
// "из 1 проверки", "из 5 проверок"; "пройдена 1 из 5 проверок".
const checksOfRu = (n) => ruPlural(num(n), 'проверки', 'проверок', 'проверок');
const passedOfRu = (p) =>
  `${ruPlural(num(p.pass), 'пройдена', 'пройдены', 'пройдено')} ${num(p.pass)} из ${num(p.n)} ${checksOfRu(p.n)}`;

// The writes of one tab, each named the way the steps name it.
const namedWrites = (group, name) => group.items.map((item) => name(item));
const twoAreas = (p) => asList(p.areas).length > 1;
const tabsOf = (p) => lsGroups(p.groups).map((g) => g.tab);

const en = {
  'scan.found': (p) => {
    const n = num(p.n);
    const e = num(p.e);
    return (
      `${n} ${enS(n, 'ISO')} found - ${num(p.u)} still need track titles` +
      (e ? ` · ${e} unreadable` : '') +
      '. Click a disc to open it.'
    );
  },
  'area.titlesDiverge': (p) => {
    const list = asList(p.tracks);
    return `Titles differ between the areas: ${enS(list.length, 'track')} ${joinAnd(list, ' and ')}`;
  },
  'save.areaChannelCollisionTabs': (p) => `in the tabs ${joinAnd(asList(p.tabs).map(q), ' and ')}`,
  'discogs.catalogPartial': (p) => {
    const n = num(p.n);
    const numbers = asList(p.numbers);
    const m = p.m === undefined ? numbers.length : num(p.m);
    return (
      `Note: this disc's catalog field holds several numbers separated by a slash, and the ` +
      `${enS(n, 'release')} with the ${m === 1 ? 'number' : 'numbers'} ${numbers.join(', ')} ` +
      `${n === 1 ? 'matches' : 'match'} one of them. The SACD standard gives the field one number per disc, ` +
      `so this is not counted as a catalog match and gets no badge - check the release yourself before applying it.`
    );
  },
  'extract.pauseSoundTracks': (p) => {
    const { shown, one } = tracksOf(p);
    const area = p.area === undefined ? '' : String(p.area);
    return one
      ? `${area}: the pause before track ${shown} holds sound (applause, for example), and the track was ` +
          `extracted without it, so that sound is not in the file. To keep it, extract the track as .dff with "Track with its pause".`
      : `${area}: the pauses before tracks ${shown} hold sound (applause, for example), and the tracks were ` +
          `extracted without them, so that sound is not in the files. To keep it, extract these tracks as .dff with "Track with its pause".`;
  },
  'save.langStepsLead': (p) => {
    const changed = asList(p.changed);
    const groups = lsGroups(p.groups);
    const tabs =
      changed.length === 1
        ? `changes the language of the tab ${q(changed[0])}`
        : `changes the languages of the tabs ${joinAnd(changed.map(q), ' and ')}`;
    const which = twoAreas(p)
      ? 'which channels should now receive'
      : `which channel of the area ${q(asList(p.areas)[0] || '')} should now receive`;
    const writes = groups
      .map((g) => joinAnd(namedWrites(g, (i) => lsFieldEn(i, twoAreas(p), 'of')), ' and ') + ` from the tab ${q(g.tab)}`)
      .join(' and ');
    return `Nothing was saved. This save ${tabs}, and the program cannot tell ${which} ${writes}. Do it in two saves:`;
  },
  'save.langStepsStep1': (p) => {
    const groups = lsGroups(p.groups);
    const writes = groups
      .map((g) => joinAnd(namedWrites(g, (i) => lsFieldEn(i, twoAreas(p), 'of')), ' and ') + ` in the tab ${q(g.tab)}`)
      .join(' and ');
    const n = groups.reduce((a, g) => a + g.items.length, 0);
    return `Press ${q(p.close || '')} and set ${writes} back as ${n === 1 ? 'it was' : 'they were'}.`;
  },
  'save.langStepsStep2': (p) =>
    `Press ${q(p.save || '')}, and in the ${q(p.review || '')} window press ${q(p.apply || '')}: only the language ` +
    `${count(p.changed) > 1 ? 'changes are' : 'change is'} saved.`,
  'save.langStepsStep3': (p) => {
    const groups = lsGroups(p.groups);
    const all = groups.flatMap((g) => g.items.map((i) => ({ tab: g.tab, item: i })));
    if (all.length === 1) {
      const { item } = all[0];
      return `Type into ${lsFieldEn(item, twoAreas(p), 'in')} again: ${q(item.value)}.`;
    }
    const severalTabs = tabsOf(p).length > 1;
    const parts = all.map(
      ({ tab, item }) =>
        `into ${lsFieldEn(item, twoAreas(p), 'in')}${severalTabs ? ` in the tab ${q(tab)}` : ''} - ${q(item.value)}`,
    );
    return `Type again: ${parts.join('; ')}.`;
  },
  'save.langStepsStep4': (p) => {
    const n = lsGroups(p.groups).reduce((a, g) => a + g.items.length, 0);
    return `Press ${q(p.save || '')} again - the program will ask which channel to write ${n === 1 ? 'it' : 'them'} to.`;
  },
  'live.charsetWarn': (p) =>
    `Character '${text(p.ch)}' is not in the disc encoding (${text(p.cs)})` +
    (num(p.more) > 0 ? ` (and ${num(p.more)} more)` : '') +
    ` - field ${q(text(p.field))}`,
  'save.areaChannelCollisionTrack': (p) =>
    `${text(p.field)} of track ${text(p.track)} in the ${q(text(p.area))} area ${text(p.edited)} differently ` +
    `${text(p.where)}: ${joinAnd(asList(p.values).map(q), ' and ')}.`,
  'save.areaChannelCollisionArea': (p) =>
    `${text(p.field)} of the ${q(text(p.area))} area ${text(p.edited)} differently ${text(p.where)}: ` +
    `${joinAnd(asList(p.values).map(q), ' and ')}.`,
  'discogs.multiDisc': (p) =>
    `This is a multi-disc release. Your ISO has ${num(p.m)} ${enS(num(p.m), 'track')}${text(p.iso)}. Pick the disc to apply:`,
  'extract.doneFull': (p) =>
    `Done - ${num(p.n)} ${enS(num(p.n), 'file')}, ${text(p.audio)} of audio in ${text(p.t)} (${text(p.x)}x playback).`,
  'extract.doneFullNoRate': (p) => `Done - ${num(p.n)} ${enS(num(p.n), 'file')}, ${text(p.audio)} of audio in ${text(p.t)}.`,
  'counter.bytes': (p) => `${grpEn(p.n)} ${bytesEn(p.n)}`,
  'track.markEcho': (p) => `= ${text(p.m)} min ${text(p.s)} s`,
  'footer.modified': (p) => `${num(p.n)} ${enS(num(p.n), 'field')} modified · not yet saved`,
  'verify.allClean': (p) => `${num(p.n)} ${enS(num(p.n), 'file')} checked, nothing to report.`,
  'verify.someProblems': (p) => `${num(p.n)} ${enS(num(p.n), 'file')} checked, ${num(p.bad)} with remarks.`,
  'discogs.releasesFound': (p) =>
    `${num(p.n)} ${enS(num(p.n), 'release')} found - click the one that matches your disc.`,
  'import.areaAll': (p) => `${areaPrefix(p)}${num(p.n)} of ${num(p.of)} ${enS(num(p.of), 'track')} matched.`,
  'import.areaSome': (p) => {
    const rest = num(p.rest);
    return (
      `${areaPrefix(p)}${num(p.n)} of ${num(p.of)} ${enS(num(p.of), 'track')} matched. ` +
      `The other ${rest} will stay as ${rest === 1 ? 'it is' : 'they are'}.`
    );
  },
  'verify.conformant': (p) =>
    `✔ The disc's structure and all the data written to it match the SACD specification (${num(p.pass)} of ` +
    `${num(p.n)} ${enS(num(p.n), 'check')} passed, the rest do not apply to this disc).`,
  'verify.conformantStructure': (p) =>
    `✔ The disc's structure matches the SACD specification (${num(p.pass)} of ${num(p.n)} ` +
    `${enS(num(p.n), 'check')} passed, the rest do not apply to this disc).`,
  'verify.notConformant': (p) =>
    `⚠ Does not match the SACD specification: ${num(p.bad)} of ${num(p.n)} ${enS(num(p.n), 'check')} did not pass.`,
};

const ru = {
  'scan.found': (p) => {
    const n = num(p.n);
    const e = num(p.e);
    return (
      `Найдено ${n} ${ruPlural(n, 'образ', 'образа', 'образов')} ISO - без названий треков: ${num(p.u)}` +
      (e ? ` · не читается: ${e}` : '') +
      '. Нажмите на диск, чтобы открыть его.'
    );
  },
  'area.titlesDiverge': (p) => {
    const list = asList(p.tracks);
    return `Названия в областях различаются: ${list.length === 1 ? 'трек' : 'треки'} ${joinAnd(list, ' и ')}`;
  },
  'save.areaChannelCollisionTabs': (p) => `во вкладках ${joinAnd(asList(p.tabs).map(qru), ' и ')}`,
  'discogs.catalogPartial': (p) => {
    const n = num(p.n);
    const numbers = asList(p.numbers);
    const m = p.m === undefined ? numbers.length : num(p.m);
    return (
      `Обратите внимание: в поле каталожного номера этого диска несколько номеров через косую черту, и ` +
      `${ruPlural(n, 'релиз', 'релизы', 'релизы')} с ${m === 1 ? 'номером' : 'номерами'} ${numbers.join(', ')} ` +
      `${n === 1 ? 'совпадает' : 'совпадают'} с одним из них. Стандарт SACD отводит полю один номер на диск, ` +
      `поэтому это не считается совпадением каталожного номера и не отмечается - проверьте релиз сами, прежде чем применять.`
    );
  },
  'extract.pauseSoundTracks': (p) => {
    const { shown, one } = tracksOf(p);
    const area = p.area === undefined ? '' : String(p.area);
    return one
      ? `${area}: в паузе перед треком ${shown} есть звук (например, аплодисменты), а трек извлечён без неё, ` +
          `поэтому этого звука в файле нет. Чтобы его сохранить, извлеките трек как .dff с вариантом «Трек со своей паузой».`
      : `${area}: в паузах перед треками ${shown} есть звук (например, аплодисменты), а треки извлечены без них, ` +
          `поэтому этого звука в файлах нет. Чтобы его сохранить, извлеките эти треки как .dff с вариантом «Трек со своей паузой».`;
  },
  'save.langStepsLead': (p) => {
    const changed = asList(p.changed);
    const groups = lsGroups(p.groups);
    const tabs =
      changed.length === 1
        ? `меняет язык вкладки ${qru(changed[0])}`
        : `меняет языки вкладок ${joinAnd(changed.map(qru), ' и ')}`;
    const which = twoAreas(p)
      ? 'в какие каналы теперь записать'
      : `в какой канал области ${qru(asList(p.areas)[0] || '')} теперь записать`;
    const writes = groups
      .map((g) => joinAnd(namedWrites(g, (i) => lsFieldRu(i, twoAreas(p))), ' и ') + ` из вкладки ${qru(g.tab)}`)
      .join(' и ');
    return `Ничего не сохранено. Это сохранение ${tabs}, и программа не может понять, ${which} ${writes}. Сделайте это за два сохранения:`;
  },
  'save.langStepsStep1': (p) => {
    const groups = lsGroups(p.groups);
    const writes = groups
      .map((g) => joinAnd(namedWrites(g, (i) => lsFieldRu(i, twoAreas(p))), ' и ') + ` во вкладке ${qru(g.tab)}`)
      .join(' и ');
    return `Нажмите ${qru(p.close || '')} и верните ${writes} к прежнему значению.`;
  },
  'save.langStepsStep2': (p) =>
    `Нажмите ${qru(p.save || '')}, а в окне ${qru(p.review || '')} нажмите ${qru(p.apply || '')}: сохранится только ` +
    `${count(p.changed) > 1 ? 'смена языков' : 'смена языка'}.`,
  'save.langStepsStep3': (p) => {
    const groups = lsGroups(p.groups);
    const all = groups.flatMap((g) => g.items.map((i) => ({ tab: g.tab, item: i })));
    if (all.length === 1) {
      const { item } = all[0];
      return `Снова введите в ${lsFieldRu(item, twoAreas(p))}: ${qru(item.value)}.`;
    }
    const severalTabs = tabsOf(p).length > 1;
    const parts = all.map(
      ({ tab, item }) =>
        `в ${lsFieldRu(item, twoAreas(p))}${severalTabs ? ` во вкладке ${qru(tab)}` : ''} - ${qru(item.value)}`,
    );
    return `Снова введите: ${parts.join('; ')}.`;
  },
  'save.langStepsStep4': (p) => {
    const n = lsGroups(p.groups).reduce((a, g) => a + g.items.length, 0);
    return `Снова нажмите ${qru(p.save || '')} - программа спросит, в какой канал ${n === 1 ? 'его' : 'их'} записать.`;
  },
  'live.charsetWarn': (p) =>
    `Символа «${text(p.ch)}» нет в кодировке диска (${text(p.cs)})` +
    (num(p.more) > 0 ? ` (и ещё ${num(p.more)})` : '') +
    ` - поле ${qru(text(p.field))}`,
  'save.areaChannelCollisionTrack': (p) =>
    `${qru(text(p.field))} трека ${text(p.track)} в области ${qru(text(p.area))} ${text(p.edited)} по-разному ` +
    `${text(p.where)}: ${joinAnd(asList(p.values).map(qru), ' и ')}.`,
  'save.areaChannelCollisionArea': (p) =>
    `${qru(text(p.field))} области ${qru(text(p.area))} ${text(p.edited)} по-разному ${text(p.where)}: ` +
    `${joinAnd(asList(p.values).map(qru), ' и ')}.`,
  'discogs.multiDisc': (p) =>
    `Это релиз из нескольких дисков. В вашем ISO ${num(p.m)} ${ruPlural(num(p.m), 'трек', 'трека', 'треков')}` +
    `${text(p.iso)}. Выберите диск для применения:`,
  'extract.doneFull': (p) =>
    `Готово - ${num(p.n)} ${ruPlural(num(p.n), 'файл', 'файла', 'файлов')}, ${text(p.audio)} звука за ${text(p.t)} ` +
    `(${decRu(p.x)}x скорости воспроизведения).`,
  'extract.doneFullNoRate': (p) =>
    `Готово - ${num(p.n)} ${ruPlural(num(p.n), 'файл', 'файла', 'файлов')}, ${text(p.audio)} звука за ${text(p.t)}.`,
  'counter.bytes': (p) => `${grpRu(p.n)} ${bytesRu(p.n)}`,
  'track.markEcho': (p) => `= ${text(p.m)} мин ${decRu(p.s)} с`,
  'footer.modified': (p) => {
    const n = num(p.n);
    return `${ruPlural(n, 'Изменено', 'Изменены', 'Изменено')} ${n} ${ruPlural(n, 'поле', 'поля', 'полей')} · ещё не сохранено`;
  },
  'verify.allClean': (p) => {
    const n = num(p.n);
    return `${ruPlural(n, 'Проверен', 'Проверены', 'Проверено')} ${n} ${ruPlural(n, 'файл', 'файла', 'файлов')}, замечаний нет.`;
  },
  'verify.someProblems': (p) => {
    const n = num(p.n);
    return (
      `${ruPlural(n, 'Проверен', 'Проверены', 'Проверено')} ${n} ${ruPlural(n, 'файл', 'файла', 'файлов')}, ` +
      `с замечаниями: ${num(p.bad)}.`
    );
  },
  'discogs.releasesFound': (p) => {
    const n = num(p.n);
    return (
      `${ruPlural(n, 'Найден', 'Найдено', 'Найдено')} ${n} ${ruPlural(n, 'релиз', 'релиза', 'релизов')} - ` +
      `нажмите тот, что соответствует вашему диску.`
    );
  },
  'import.areaAll': (p) => {
    const n = num(p.n);
    return (
      `${areaPrefix(p)}${ruPlural(n, 'совпал', 'совпали', 'совпало')} ${n} из ${num(p.of)} ` +
      `${ruPlural(num(p.of), 'трека', 'треков', 'треков')}.`
    );
  },
  'import.areaSome': (p) => {
    const n = num(p.n);
    const rest = num(p.rest);
    return (
      `${areaPrefix(p)}${ruPlural(n, 'совпал', 'совпали', 'совпало')} ${n} из ${num(p.of)} ` +
      `${ruPlural(num(p.of), 'трека', 'треков', 'треков')}. ` +
      (rest === 1 ? 'Оставшийся трек останется как есть.' : `Остальные ${rest} останутся как есть.`)
    );
  },
  'verify.conformant': (p) =>
    `✔ Структура диска и все записанные на него данные соответствуют спецификации SACD (${passedOfRu(p)}, ` +
    `остальные к этому диску не относятся).`,
  'verify.conformantStructure': (p) =>
    `✔ Структура диска соответствует спецификации SACD (${passedOfRu(p)}, остальные к этому диску не относятся).`,
  'verify.notConformant': (p) =>
    `⚠ Не соответствует спецификации SACD: не ${ruPlural(num(p.bad), 'пройдена', 'пройдены', 'пройдено')} ` +
    `${num(p.bad)} из ${num(p.n)} ${checksOfRu(p.n)}.`,
};

export const I18N_COMPOSED = { en, ru };
