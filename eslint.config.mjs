// What holds the page's shape, run by scripts/test: no undefined names, no
// import cycles, no writes to the window outside the entry module and no
// writes to the store's state outside the store.
import importX from 'eslint-plugin-import-x';
import globals from 'globals';
import orvisk from './tools/eslint/orvisk-rules.mjs';

export default [
  {
    ignores: ['build/**', 'node_modules/**'],
  },
  {
    files: ['frontend/**/*.js'],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'module',
      globals: { ...globals.browser },
    },
    plugins: { 'import-x': importX, orvisk },
    settings: {
      // core/i18n/tables.js, the catalog's tables, is made by the build; the
      // rules of its texts are the catalog tests'.
      'import-x/ignore': ['/core/i18n/tables\\.js$'],
    },
    rules: {
      'no-undef': 'error',
      'import-x/no-cycle': ['error', { ignoreExternal: true }],
      'orvisk/no-window-write': 'error',
      'orvisk/no-state-write': 'error',
    },
  },
  {
    files: ['frontend/app.js'],
    rules: { 'orvisk/no-window-write': 'off' },
  },
  {
    files: ['tools/eslint/*.mjs', 'eslint.config.mjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: { ...globals.node } },
    rules: { 'no-undef': 'error' },
  },
];
