// Plural choice of the page's messages: which form of a counted word a number
// takes in English (one, many) and Russian (one, few, many), and the expansion
// of "{name:form|form}" constructs inside a message template.
const form = (language, n) => {
  const value = Math.abs(Number(n));
  if (!Number.isFinite(value)) return null;
  if (language === 'ru') {
    if (!Number.isInteger(value)) return 'many';
    const last = value % 10;
    const lastTwo = value % 100;
    if (last === 1 && lastTwo !== 11) return 'one';
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return 'few';
    return 'many';
  }
  return value === 1 ? 'one' : 'many';
};

const ru = (n, one, few, many) => {
  const f = form('ru', n);
  return f === 'one' ? one : f === 'few' ? few : many;
};

const en = (n, one, many) => (form('en', n) === 'one' ? one : many);

// The number a construct counts by, or null when the argument is missing or
// is not a number ("3" counts as 3, "" as 0).
const countOf = (params, name) => {
  if (params === null || typeof params !== 'object') return null;
  if (!Object.prototype.hasOwnProperty.call(params, name)) return null;
  const n = Number(params[name]);
  return Number.isFinite(n) ? n : null;
};

const expand = (template, params) => {
  if (typeof template !== 'string' || !template.includes('{')) return template;
  return template.replace(/\{([A-Za-z0-9_]+):([^{}]*)\}/g, (whole, name, body) => {
    const n = countOf(params, name);
    if (n === null) return whole;
    const forms = body.split('|');
    if (forms.length === 2) return en(n, forms[0], forms[1]);
    if (forms.length === 3) return ru(n, forms[0], forms[1], forms[2]);
    return whole;
  });
};

export { form, ru, en, expand };
