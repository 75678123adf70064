// How the editor names what it shows: an area, a character set, a text
// channel's tab, and the catalog key of a field's phonetic twin. Every
// module of the editor that writes one of these names reads it here.

import { t } from '../core/i18n.js';
import { state } from '../core/store.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';

export const { CHARSET_CODES } = DiscIdentity;

export function areaDisplayName(idx) {
  const areas = state.editable && Array.isArray(state.editable.areas) ? state.editable.areas : [];
  return areas[idx] && areas[idx].kind === 'Stereo' ? t('meta.stereo') : t('meta.multichannel');
}

export function charsetCodeName(code) {
  return code >= 1 && code <= 7 ? t(`charsetShort.${code}`) : t('save.charsetCode', { n: code });
}

export { localeLabel } from '../core/channel-name.js';

export const phKey = (key) => key.replace(/Phonetic$/, 'Ph');
