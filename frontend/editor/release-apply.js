// A release found online, taken into the editor: its values go into the
// typed values, as if typed, and the boxes show them; then a text channel
// in the character set the new text needs is offered. Nothing is saved.

import { el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { closeModal, showModal } from '../core/modal.js';
import { activeArea, localeSelected, state, titleCaseSnapshotCleared, workingLocales } from '../core/store.js';
import { commands } from '../services/commands.js';
import * as DateLogic from '../shared/date-logic.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';
import { revalidateLiveCharsetAll } from './editor-aids.js';
import { textsRecorded } from './box-places.js';
import { discFieldsRecorded } from './field-boxes.js';
import * as FieldVerdict from './field-verdict-logic.js';
import * as ProgramEditLogic from './program-edit-logic.js';
import { charsetCardButtons, showUnsupportedScriptCard, withCharsetNames } from './refusal-cards.js';
import { createDetectedLocaleAndCollect, openAddLocaleDialog, prefillAddLocaleDialog, showSelectedLocale } from './text-channels.js';
import { CHARSET_CODES, charsetCodeName } from './editor-names.js';
import { refresh } from './text-fields.js';

// `fill`: {artist, album, date: {year, month, day}, catalogs: [[field,
// value]], areas: [{area, rows: [{row, from, title, credits}]}], slot}. The
// values go into the store under tab `slot` (the channel the lookup chose;
// that tab is shown), for every area the editor edits whichever is shown,
// and the boxes are drawn from it. Returns the release tracks
// (`from`) placed, in order; an area the editor does not edit apart from
// the shown one places none.
export function applyRelease(fill) {
  if (Number.isInteger(fill.slot) && fill.slot >= 0 && fill.slot < workingLocales().length && fill.slot !== state.selLocale) {
    localeSelected(fill.slot);
    showSelectedLocale();
  }
  titleCaseSnapshotCleared();
  const areas = state.editable && Array.isArray(state.editable.areas) ? state.editable.areas : [];
  const edited = state.separate ? areas.map((_, i) => i) : [activeArea()];
  const { changes, placed } = ProgramEditLogic.releaseTrackChanges(state.editable, fill.areas, edited);
  const master = [];
  if (fill.artist !== '') master.push({ place: { master: 'albumArtist' }, value: fill.artist });
  if (fill.album !== '') master.push({ place: { master: 'albumTitle' }, value: fill.album });
  textsRecorded([...master, ...changes]);
  const shown = FieldVerdict.discValuesShown(state.editable, state.discTyped);
  const whole = (v) => Number.parseInt(v, 10) || 0;
  const date = DateLogic.mergeReleaseDate({ year: whole(shown.year), month: whole(shown.month), day: whole(shown.day) }, fill.date);
  const disc = [...fill.catalogs];
  if (date) disc.push(['year', String(date.year)], ['month', date.month ? String(date.month) : ''], ['day', date.day ? String(date.day) : '']);
  discFieldsRecorded(disc);
  refresh();
  revalidateLiveCharsetAll();
  return placed;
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
