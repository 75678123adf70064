// The page catalog module the build generates beside this file (core/i18n.js,
// made by tools/gen_frontend_i18n.py from core/i18n/), as the type check
// sees it.
export let LANG: string;
export const I18N: Record<string, Record<string, string | ((args?: object) => string)>>;
export function t(key: string, params?: object): string;
export function setLang(code: string): void;
export function uiLanguages(): Array<{ code: string; label: string }>;
