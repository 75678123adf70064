// The page's own eslint rules: the shared state is written only by the store,
// and only the entry module writes to the window's globals.

const WINDOW_NAMES = new Set(['window', 'globalThis', 'self']);
const OBJECT_WRITERS = new Set(['assign', 'defineProperty', 'defineProperties', 'setPrototypeOf']);

// The identifier a member chain (a.b[c].d) starts from, or null.
function rootOf(node) {
  let n = node;
  while (n && (n.type === 'MemberExpression' || n.type === 'ChainExpression')) n = n.type === 'ChainExpression' ? n.expression : n.object;
  return n && n.type === 'Identifier' ? n : null;
}

// The variable an identifier names, looked up from its own scope outwards.
function variableOf(context, identifier) {
  let scope = context.sourceCode.getScope(identifier);
  while (scope) {
    const found = scope.set.get(identifier.name);
    if (found) return found;
    scope = scope.upper;
  }
  return null;
}

// Whether `identifier` is the binding `state` imported from the store.
function isStoreState(context, identifier) {
  const variable = variableOf(context, identifier);
  if (!variable) return false;
  return variable.defs.some(
    (d) =>
      d.type === 'ImportBinding' &&
      d.node.type === 'ImportSpecifier' &&
      d.node.imported.name === 'state' &&
      /(^|\/)core\/store\.js$/.test(d.parent.source.value),
  );
}

// The targets a node writes: an assignment's left side, an update's or a
// delete's operand, and the first argument of Object.assign and its kin.
function writtenTargets(node) {
  if (node.type === 'AssignmentExpression') return [node.left];
  if (node.type === 'UpdateExpression') return [node.argument];
  if (node.type === 'UnaryExpression' && node.operator === 'delete') return [node.argument];
  if (
    node.type === 'CallExpression' &&
    node.callee.type === 'MemberExpression' &&
    node.callee.object.type === 'Identifier' &&
    node.callee.object.name === 'Object' &&
    node.callee.property.type === 'Identifier' &&
    OBJECT_WRITERS.has(node.callee.property.name) &&
    node.arguments.length > 0
  )
    return [node.arguments[0]];
  return [];
}

const WRITES = ['AssignmentExpression', 'UpdateExpression', 'UnaryExpression', 'CallExpression'];

const noStateWrite = {
  meta: {
    type: 'problem',
    docs: { description: 'the state read from core/store.js is changed only through the store functions' },
    schema: [],
    messages: { write: 'the state is written only by core/store.js; call a store function instead' },
  },
  create(context) {
    const check = (node) => {
      for (const target of writtenTargets(node)) {
        const root = rootOf(target);
        if (root && isStoreState(context, root)) context.report({ node, messageId: 'write' });
      }
    };
    return Object.fromEntries(WRITES.map((type) => [type, check]));
  },
};

const noWindowWrite = {
  meta: {
    type: 'problem',
    docs: { description: 'only the entry module writes to the window' },
    schema: [],
    messages: { write: 'only app.js writes to the window ({{name}})' },
  },
  create(context) {
    const check = (node) => {
      for (const target of writtenTargets(node)) {
        const root = target.type === 'Identifier' ? target : rootOf(target);
        if (!root || !WINDOW_NAMES.has(root.name) || variableOf(context, root)?.defs.length) continue;
        // A write to a member of a window object (window.x = …, Object.assign(window, …)).
        if (target.type === 'MemberExpression' || node.type === 'CallExpression') context.report({ node, messageId: 'write', data: { name: root.name } });
      }
    };
    return Object.fromEntries(WRITES.map((type) => [type, check]));
  },
};

export default { meta: { name: 'orvisk' }, rules: { 'no-state-write': noStateWrite, 'no-window-write': noWindowWrite } };
