// The light line format of the help texts, split into blocks the panel draws:
// paragraphs, sub-headings ("# "), list items ("- ") and samples shown as
// typed (lines indented by four spaces). Items carry the number of the list
// they belong to: a blank line or any other block between two items starts a
// new list.
const blocks = (text) => {
  if (typeof text !== 'string') return [];
  const out = [];
  let para = null;
  let pre = null;
  let list = 0;
  let inList = false;
  const endPara = () => {
    para = null;
  };
  const endPre = () => {
    pre = null;
  };
  for (const raw of text.split('\n')) {
    const line = raw.replace(/\s+$/, '');
    if (line === '') {
      endPara();
      endPre();
      inList = false;
      continue;
    }
    if (line.startsWith('    ') && line.trim() !== '') {
      endPara();
      inList = false;
      const sample = line.slice(4);
      if (pre) pre.text += '\n' + sample;
      else {
        pre = { kind: 'pre', text: sample };
        out.push(pre);
      }
      continue;
    }
    endPre();
    const body = line.replace(/^\s+/, '');
    const continuesList = inList;
    inList = false;
    if (body.startsWith('# ')) {
      endPara();
      out.push({ kind: 'head', text: body.slice(2) });
    } else if (body.startsWith('- ')) {
      endPara();
      if (!continuesList) list += 1;
      inList = true;
      out.push({ kind: 'item', text: body.slice(2), list });
      continue;
    } else if (para) {
      para.text += ' ' + body;
    } else {
      para = { kind: 'para', text: body };
      out.push(para);
    }
  }
  return out;
};

export { blocks };
