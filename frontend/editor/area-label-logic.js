// How an audio area is named in the album line: its coding and its
// channel layout. Pure functions; keys are looked up by the window.

import { isObject } from '../shared/is-object.js';


const areaCoding = (frameFormat) => (frameFormat === 0 ? 'DST' : frameFormat === 2 || frameFormat === 3 ? 'DSD' : null);

const CHANNEL_LAYOUTS = { 2: '2.0', 3: '3.0', 4: '4.0', 5: '5.0', 6: '5.1' };

// {key} for a layout the catalog names, {text} for one shown as it is, or null.
const areaLayoutLabel = (area) => {
  if (!isObject(area)) return null;
  const layout = area.layout;
  if (layout === 'quadro') return { key: 'meta.layoutQuadro' };
  if (layout === 'stereo') return { key: 'meta.layoutStereo' };
  if (typeof layout === 'string' && layout !== '') return { text: layout };
  const n = area.channelCount;
  if (typeof n !== 'number' || !Number.isFinite(n)) return null;
  return { text: CHANNEL_LAYOUTS[n] || `${n}ch` };
};

export { areaCoding, areaLayoutLabel };
