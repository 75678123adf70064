// Character-set names kept on one line inside a sentence: a break inside
// "ISO 8859-1 with ESC" would read as two names. The characters are never
// changed, so copied text reads as the catalog's name. Pure functions.
const namesFrom = (catalog) => {
  if (catalog === null || typeof catalog !== 'object') return [];
  const names = new Set();
  for (const [key, value] of Object.entries(catalog)) {
    if ((key.startsWith('charset.') || key.startsWith('charsetShort.')) && typeof value === 'string' && value.trim() !== '') names.add(value);
  }
  return [...names].sort((a, b) => b.length - a.length);
};

const isWordChar = (ch) => {
  if (ch === undefined || ch === '') return false;
  if (/^[A-Za-z0-9]$/.test(ch)) return true;
  const c = ch.codePointAt(0);
  return (c >= 0xc0 && c <= 0x24f) || (c >= 0x400 && c <= 0x4ff);
};

// [{text, keep}], the names found whole as kept pieces.
const keepTogether = (text, names) => {
  if (typeof text !== 'string' || text === '') return [];
  const list = (Array.isArray(names) ? names : []).filter((n) => typeof n === 'string' && n !== '');
  const out = [];
  let plain = '';
  let i = 0;
  while (i < text.length) {
    const name = list.find(
      (n) => text.startsWith(n, i) && !isWordChar(i > 0 ? text[i - 1] : undefined) && !isWordChar(text[i + n.length]),
    );
    if (name) {
      if (plain) out.push({ text: plain, keep: false }), (plain = '');
      out.push({ text: name, keep: true });
      i += name.length;
    } else {
      const ch = String.fromCodePoint(text.codePointAt(i));
      plain += ch;
      i += ch.length;
    }
  }
  if (plain) out.push({ text: plain, keep: false });
  return out;
};

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const escapeHtml = (s) => s.replace(/[&<>"']/g, (c) => ENTITIES[c]);
const html = (text, names) =>
  keepTogether(text, names)
    .map((p) => (p.keep ? `<span class="keep-together">${escapeHtml(p.text)}</span>` : escapeHtml(p.text)))
    .join('');

export { namesFrom, keepTogether, html };
