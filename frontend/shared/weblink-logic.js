// Web links of the disc and its tracks: what counts as a web address, and
// which typed link the editor refuses. A link the disc already carries is
// never judged, wherever it is moved. Pure functions of their arguments.
const WebLinkLogic = (() => {
  const isWebAddress = (value) => {
    if (typeof value !== 'string') return false;
    const lower = value.slice(0, 8).toLowerCase();
    let rest;
    if (lower.startsWith('https://')) rest = value.slice(8);
    else if (lower.startsWith('http://')) rest = value.slice(7);
    else return false;
    for (let i = 0; i < value.length; i += 1) {
      const c = value.charCodeAt(i);
      if (c <= 0x20 || c === 0x7f) return false;
    }
    const end = rest.search(/[/?#]/);
    let authority = end < 0 ? rest : rest.slice(0, end);
    const at = authority.lastIndexOf('@');
    if (at >= 0) authority = authority.slice(at + 1);
    const colon = authority.indexOf(':');
    const host = colon < 0 ? authority : authority.slice(0, colon);
    return host !== '';
  };

  // "notWeb" or null; `known` is the list of links on the disc.
  const typedWebLinkFault = (value, known) => {
    if (typeof value !== 'string' || value === '') return null;
    if (Array.isArray(known) && known.includes(value)) return null;
    return isWebAddress(value) ? null : 'notWeb';
  };

  return { isWebAddress, typedWebLinkFault };
})();

export default WebLinkLogic;
