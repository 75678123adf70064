// The editor's modules that still import each other in one cycle (the frame,
// the text and field boxes, the marks, the aids, the channel dialogs, the
// refusal cards and the save). The import-graph test and eslint hold it to
// exactly these: a new member, or a cycle anywhere else, fails both.
export const EDITOR_TANGLE = [
  'editor/editor-aids.js',
  'editor/editor.js',
  'editor/field-boxes.js',
  'editor/marks-editor.js',
  'editor/refusal-cards.js',
  'editor/save.js',
  'editor/text-channels.js',
  'editor/text-fields.js',
];
