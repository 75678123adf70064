// The editor's frame: the open disc's facts, its area tabs and which area is
// shown. It stands above the editor's other modules and wires the redraw
// they call for after an edit.

import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { activeArea, areaSelected, editorReset, onNews, state, tell } from '../core/store.js';
import { clearLiveCharsetWarns, revalidateLiveCharsetAll } from './editor-aids.js';
import { areaDisplayName } from './editor-names.js';
import { renderDiscFields, renderTrackOffsetField } from './field-boxes.js';
import { redrawBy } from './redraw.js';
import { renderLocaleTabs } from './text-channels.js';
import { onEdit, refresh, renderAreaTextFields, renderMasterFields, renderMetaLine, renderTrackRows, renderWarnings } from './text-fields.js';
import * as AreaLogic from '../shared/area-logic.js';
import * as VisibleText from '../shared/visible-text-logic.js';

export function renderEditor(album) {
  $('empty-state').hidden = true;
  $('editor').hidden = false;
  $('footer').hidden = false;
  $('iso-path').textContent = VisibleText.shown(state.isoPath);
  editorReset();
  renderAlbumFacts(album);
  renderLocaleTabs();
  renderMasterFields();
  renderDiscFields();
  renderAreaTabs();
  renderTrackRows();
  renderAreaTextFields();
  renderTrackOffsetField();
  renderMetaLine();
  renderWarnings();
  // The checks banner and the lookup start afresh for the disc.
  tell('disc-shown', album);
  refresh();
  revalidateLiveCharsetAll();
}

// The editor draws each disc read in, forgets the live warnings of one
// closed, and redraws its composed texts (never the values typed) in a new
// language. An edit in any of its boxes is redrawn by the text fields.
export function wireEditor() {
  redrawBy({ refresh, onEdit });
  onNews('disc-opened', renderEditor);
  onNews('disc-closed', clearLiveCharsetWarns);
  onNews('language-changed', () => {
    if (!state.isoPath || !state.album) return;
    renderAlbumFacts(state.album);
    relabelTextFields();
    renderAreaTabs();
    renderMetaLine();
    renderWarnings();
    refresh();
  });
}

// The text fields drawn again in the interface language, what was typed
// drawn from the store.
function relabelTextFields() {
  renderLocaleTabs();
  renderMasterFields();
  renderTrackRows();
  renderAreaTextFields();
  revalidateLiveCharsetAll();
}

export function renderAlbumFacts(album) {
  const rows = [
    ['editor.artist', album.artist],
    ['editor.album', album.album],
    ['editor.year', album.year ? String(album.year) : ''],
    ['editor.catalog', album.catalog],
  ];
  if (album.discTotal > 1) rows.push(['editor.albumSet', `${album.discNumber} ${t('editor.setOf')} ${album.discTotal}`]);
  $('album-facts').replaceChildren(
    ...rows.flatMap(([key, value]) => [el('dt', {}, t(key)), el('dd', { class: 'selectable' }, VisibleText.shown(value || '-'))]),
  );
}

export function renderAreaTabs() {
  const tabs = $('area-tabs');
  const areas = state.editable && Array.isArray(state.editable.areas) ? state.editable.areas : [];
  tabs.hidden = !AreaLogic.byAreaTabs(areas);
  if (tabs.hidden) {
    tabs.replaceChildren();
    return;
  }
  tabs.replaceChildren(
    ...areas.map((a, i) => {
      const count = Array.isArray(state.editable.tracks) && Array.isArray(state.editable.tracks[i]) ? state.editable.tracks[i].length : 0;
      return el(
        'button',
        { type: 'button', class: i === state.selArea ? 'active' : '', 'data-area': String(i), onclick: () => selectArea(i) },
        `${areaDisplayName(i)} · ${count} ${t('area.tracksShort')}`,
      );
    }),
  );
}

export function selectArea(i) {
  if (state.busy || !state.separate || i === state.selArea) return;
  areaSelected(i);
  renderAreaTabs();
  renderTrackRows();
  renderAreaTextFields();
  renderTrackOffsetField();
  renderMetaLine();
  refresh();
  revalidateLiveCharsetAll();
}

