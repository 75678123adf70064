// What holds the page's shape, run by scripts/test: no undefined names, no
// import cycles, no writes to the window outside the entry module and no
// writes to the store's state outside the store.
import importX from 'eslint-plugin-import-x';
import globals from 'globals';
import orvisk from './tools/eslint/orvisk-rules.mjs';

export default [
  {
    // The catalog's sources are pasted into one generated module by
    // tools/gen_frontend_i18n.py; the generated module is what runs.
    ignores: ['frontend/core/i18n/**', 'build/**', 'node_modules/**'],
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
      // core/i18n.js is made by the build; the rules of its sources are the
      // catalog tests'.
      'import-x/ignore': ['/core/i18n\\.js$'],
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
