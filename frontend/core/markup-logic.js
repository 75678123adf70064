// The little markup a catalog text may carry (bold words, the two tip links
// of the About box), turned into a tree the window builds element by element.
// Only the exact tags below become elements; every other "<", attribute or
// entity stays in the text as written, so a text can never bring in a script,
// a handler or an address of its own.
const OPENERS = {
  '<b>': { tag: 'b', attrs: {} },
  '<a href="#" data-tip="paypal">': { tag: 'a', attrs: { href: '#', 'data-tip': 'paypal' } },
  '<a href="#" data-tip="stripe">': { tag: 'a', attrs: { href: '#', 'data-tip': 'stripe' } },
};
const CLOSERS = { '</b>': 'b', '</a>': 'a' };

const pushText = (list, text) => {
  if (text === '') return;
  const last = list[list.length - 1];
  if (last && last.text !== undefined) last.text += text;
  else list.push({ text });
};

// [{text} | {tag, attrs, children}], adjacent texts merged. An opener
// without its closer, a closer without its opener and a closer of another
// element all stay literal; nesting is allowed only one element deep
// (a bold word inside a link and the like never occurs in the catalog).
const parse = (source) => {
  const text = source === null || source === undefined ? '' : String(source);
  const out = [];
  let open = null; // {token, node}
  let i = 0;
  const target = () => (open ? open.node.children : out);
  while (i < text.length) {
    const lt = text.indexOf('<', i);
    if (lt < 0) {
      pushText(target(), text.slice(i));
      break;
    }
    pushText(target(), text.slice(i, lt));
    const gt = text.indexOf('>', lt);
    const token = gt < 0 ? null : text.slice(lt, gt + 1);
    if (token && !open && Object.prototype.hasOwnProperty.call(OPENERS, token)) {
      const { tag, attrs } = OPENERS[token];
      open = { token, node: { tag, attrs: { ...attrs }, children: [] } };
      i = gt + 1;
    } else if (token && open && CLOSERS[token] === open.node.tag) {
      out.push(open.node);
      open = null;
      i = gt + 1;
    } else {
      pushText(target(), '<');
      i = lt + 1;
    }
  }
  if (open) {
    // Never closed: the opener was text after all.
    const children = open.node.children;
    pushText(out, open.token);
    for (const child of children) {
      if (child.text !== undefined) pushText(out, child.text);
      else out.push(child);
    }
  }
  return out;
};

export { parse };
