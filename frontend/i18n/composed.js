// Page messages whose sentence is composed from its arguments (lists, clauses
// that appear only for some values). Every other message is a text in the
// tables beside this file. A function never throws: lists go through asList,
// structured arguments through lsGroups, and a missing argument reads as empty.
// The engine (engine.js) supplies asList, joinAnd, enS, ruPlural, lsGroups,
// lsFieldEn and lsFieldRu; the generator puts this file before it.

const I18N_COMPOSED = (() => {
  const q = (s) => '"' + String(s) + '"';
  const qru = (s) => '«' + String(s) + '»';
  const num = (v) => {
    const n = Number(v);
    return Number.isFinite(n) ? n : 0;
  };
  const count = (list) => asList(list).length;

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
      const list = asList(p.list);
      const area = p.area === undefined ? '' : String(p.area);
      const shown = joinAnd(list, ' and ');
      return list.length === 1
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
      const list = asList(p.list);
      const area = p.area === undefined ? '' : String(p.area);
      const shown = joinAnd(list, ' и ');
      return list.length === 1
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
  };

  return { en, ru };
})();
