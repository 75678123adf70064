// The catalog's tables module the build generates beside this file
// (core/i18n/tables.js, made by tools/gen_frontend_i18n.py from the .tsv
// tables here), as the type check sees it.
export const I18N_KEYS: string[];
export const I18N_TEXTS: Record<string, Record<string, string>>;
