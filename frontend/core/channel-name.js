// A text channel named as the editor's tabs name it, wherever the page names
// one: its language and its character set.

import * as DiscIdentity from '../shared/disc-identity-logic.js';
import { t } from './i18n.js';

export function localeLabel({ language, charSet }) {
  const code = DiscIdentity.charsetCode(charSet);
  return `${language} - ${code ? t(`charsetShort.${code}`) : charSet}`;
}
