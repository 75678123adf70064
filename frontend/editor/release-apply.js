// A release found online, taken into the editor: the values go into the
// boxes that are shown and open, and from there into the typed values, as
// if typed; then a text channel in the character set the new text needs is
// offered. Nothing is saved.

import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { closeModal, showModal } from '../core/modal.js';
import { activeArea, state, titleCaseSnapshotCleared, workingLocales } from '../core/store.js';
import { commands } from '../services/commands.js';
import * as DateLogic from '../shared/date-logic.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';
import { revalidateLiveCharsetAll } from './editor-aids.js';
import { selectArea } from './editor.js';
import { boxesTyped } from './field-boxes.js';
import { charsetCardButtons, showUnsupportedScriptCard, withCharsetNames } from './refusal-cards.js';
import { createDetectedLocaleAndCollect, openAddLocaleDialog, prefillAddLocaleDialog } from './text-channels.js';
import { CHARSET_CODES, charsetCodeName } from './editor-names.js';
import { refresh } from './text-fields.js';

const CATALOG_BOXES = { albumCatalog: 'f-cat-album', discCatalog: 'f-cat-disc' };

function setBox(id, value) {
  const box = $(id);
  if (!box || box.disabled) return;
  box.value = value;
  boxesTyped([box]);
}

function boxValue(id) {
  const box = $(id);
  return box ? box.value : '';
}

// One area's rows ({row, title, credits: [[field, value]]}) written into the
// track boxes shown.
function fillTrackRows(rows) {
  for (const { row, title, credits } of rows) {
    const box = (key) => document.querySelector(`#track-list input[data-track="${row}"][data-key="${key}"]`);
    const titleBox = box('title');
    if (titleBox && !titleBox.disabled && title !== '') {
      titleBox.value = title;
      boxesTyped([titleBox]);
    }
    for (const [field, value] of credits) {
      const credit = box(field);
      if (credit && !credit.disabled) {
        credit.value = value;
        boxesTyped([credit]);
      }
    }
  }
}

// `fill`: {artist, album, date: {year, month, day}, catalogs: [[field,
// value]], areas: [{area, rows: [{row, from, title, credits}]}]}. Returns
// the release tracks (`from`) placed, in order; an area the editor cannot
// show places none.
export function applyRelease(fill) {
  titleCaseSnapshotCleared();
  if (fill.artist !== '') setBox('f-album-artist', fill.artist);
  if (fill.album !== '') setBox('f-album-title', fill.album);
  if ($('f-date-y')) {
    const whole = (id) => Number.parseInt(boxValue(id), 10) || 0;
    const date = DateLogic.mergeReleaseDate({ year: whole('f-date-y'), month: whole('f-date-m'), day: whole('f-date-d') }, fill.date);
    if (date) {
      setBox('f-date-y', String(date.year));
      setBox('f-date-m', date.month ? String(date.month) : '');
      setBox('f-date-d', date.day ? String(date.day) : '');
    }
  }
  for (const [field, value] of fill.catalogs) setBox(CATALOG_BOXES[field], value);
  const shown = activeArea();
  const placed = new Set();
  for (const { area, rows } of fill.areas) {
    if (state.separate && activeArea() !== area) selectArea(area);
    if (activeArea() !== area) continue;
    fillTrackRows(rows);
    for (const r of rows) placed.add(r.from);
  }
  if (state.separate && activeArea() !== shown) selectArea(shown);
  refresh();
  revalidateLiveCharsetAll();
  return [...placed].sort((a, b) => a - b);
}

// Offers a text channel in the character set the imported `texts` need,
// when the editor can create one; nothing is changed without the person's
// click.
export async function offerTextChannel(texts, releaseCountry) {
  const nonEmpty = texts.filter((s) => typeof s === 'string' && s !== '');
  if (nonEmpty.length === 0) return;
  const pinned = state.isoPath;
  let found;
  try {
    found = await commands.detectCharset({ texts: nonEmpty, isoPath: pinned, releaseCountry });
  } catch {
    return;
  }
  if (!DiscIdentity.stillSameDisc(pinned, state.isoPath) || !found || typeof found !== 'object') return;
  if (found.unsupportedScript) {
    showUnsupportedScriptCard(t('import.csTitle'), null);
    return;
  }
  const set = found.charset;
  if (found.noSingleCharset || !set || set === 'Iso646' || set === 'Iso8859_1') return;
  if (workingLocales().some((l) => l.charSet === set)) return;
  const cs = charsetCodeName(CHARSET_CODES[set]);
  const advisory = found.advisory ? el('p', { class: 'warn' }, ...withCharsetNames(String(found.advisory))) : null;
  const choose = () => {
    closeModal();
    openAddLocaleDialog();
    prefillAddLocaleDialog(found.language, set);
  };
  const reason = String(found.reason || '');
  if (found.confidence === 'Ambiguous') {
    showModal(t('import.csTitle'), [el('p', {}, ...withCharsetNames(t('save.csAmbiguous', { cs, reason }))), advisory], charsetCardButtons(found, cs, choose));
    return;
  }
  const create = () => createDetectedLocaleAndCollect(found.language, set, null);
  showModal(t('import.csTitle'), [el('p', {}, ...withCharsetNames(t('save.csCreateNotice', { cs, reason }))), advisory], charsetCardButtons(found, cs, choose, create));
}
