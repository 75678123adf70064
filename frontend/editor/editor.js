// The editor's frame: the open disc's facts, its area tabs and which area is
// shown.

import { renderConformance } from '../checks/banner.js';
import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { S } from '../core/store.js';
import { revalidateLiveCharsetAll } from './editor-aids.js';
import { flushAreaGI, renderDiscFields, renderTrackOffsetField } from './field-boxes.js';
import { flushLocaleToBuf, refresh, renderAreaTextFields, renderLocaleTabs, renderMasterFields, renderMetaLine, renderTrackRows, renderWarnings } from './text-fields.js';
import { lookupForNewDisc } from '../lookup/lookup.js';
import AreaLogic from '../shared/area-logic.js';
import NewDiscLogic from '../shared/new-disc-logic.js';
import VisibleText from '../shared/visible-text-logic.js';

export function activeArea() {
  return S.separate ? S.selArea : AreaLogic.displayAreaIndex(S.editable ? S.editable.areas : []);
}

export function areaDisplayName(idx) {
  const areas = S.editable && Array.isArray(S.editable.areas) ? S.editable.areas : [];
  return areas[idx] && areas[idx].kind === 'Stereo' ? t('meta.stereo') : t('meta.multichannel');
}

export function renderEditor(album) {
  $('empty-state').hidden = true;
  $('editor').hidden = false;
  $('footer').hidden = false;
  $('iso-path').textContent = VisibleText.shown(S.isoPath);
  const areas = S.editable && Array.isArray(S.editable.areas) ? S.editable.areas : [];
  Object.assign(
    S,
    NewDiscLogic.clearedForNewDisc(),
    NewDiscLogic.clearedMarkEdits(),
    NewDiscLogic.clearedTrackOffsets(),
    AreaLogic.areaViewForNewDisc(areas),
  );
  renderAlbumFacts(album);
  renderLocaleTabs();
  renderMasterFields();
  renderDiscFields();
  renderAreaTabs();
  renderTrackRows();
  renderAreaTextFields();
  renderTrackOffsetField();
  renderMetaLine();
  renderConformance(album);
  renderWarnings();
  lookupForNewDisc();
  refresh();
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
  const areas = S.editable && Array.isArray(S.editable.areas) ? S.editable.areas : [];
  tabs.hidden = !AreaLogic.byAreaTabs(areas);
  if (tabs.hidden) {
    tabs.replaceChildren();
    return;
  }
  tabs.replaceChildren(
    ...areas.map((a, i) => {
      const count = Array.isArray(S.editable.tracks) && Array.isArray(S.editable.tracks[i]) ? S.editable.tracks[i].length : 0;
      return el(
        'button',
        { type: 'button', class: i === S.selArea ? 'active' : '', 'data-area': String(i), onclick: () => selectArea(i) },
        `${areaDisplayName(i)} · ${count} ${t('area.tracksShort')}`,
      );
    }),
  );
}

export function selectArea(i) {
  if (S.busy || !S.separate || i === S.selArea) return;
  flushLocaleToBuf(S.selLocale);
  flushAreaGI(S.selArea);
  S.selArea = i;
  S.titleCaseSnapshot = null;
  renderAreaTabs();
  renderTrackRows();
  renderAreaTextFields();
  renderTrackOffsetField();
  renderMetaLine();
  refresh();
  revalidateLiveCharsetAll();
}

export function trackCountOnScreen(area) {
  const album = S.album || {};
  if (S.separate) {
    const tracks = S.editable && Array.isArray(S.editable.tracks) ? S.editable.tracks[area] : null;
    return Array.isArray(tracks) ? tracks.length : 0;
  }
  if (album.stereo) return album.stereo.trackCount;
  if (album.mch) return album.mch.trackCount;
  return Array.isArray(album.tracks) ? album.tracks.length : 0;
}
