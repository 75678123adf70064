// The page's view of the back end: one function per bridge command, taking
// the command's arguments by name and handing back its reply, and one
// subscription per event the shell sends. Nothing here touches the page or
// a transport: `commandsOver(call)` and `eventsOver(listen)` are given the
// bridge's two calls (services/commands.js gives the real ones), so the node
// tests can hold every row against the back end's own command table.
//
// A refused call rejects with the back end's refusal: a sentence, or a record
// with its "message" (and, for some commands, a "kind" or "unverified").

/**
 * A file or folder path, exactly as the system names it.
 * @typedef {string} Path
 */
/**
 * The album view of an image: the disc's texts, its areas and their tracks.
 * @typedef {Object<string, *>} Album
 */
/**
 * The editing baseline of an image: every text as stored, per channel.
 * @typedef {Object<string, *>} Editable
 */
/**
 * The settings record, its eight keys in order.
 * @typedef {{language: string, checkUpdates: boolean, discogsToken: string, replaceUnsupportedChars: boolean,
 *   blockTrackMismatch: boolean, albumFolderMask: string, trackFileMask: string, editMasterFileMask: string}} Settings
 */
/**
 * The edit plan the editor builds (the same record preview and save read).
 * @typedef {Object<string, *>} EditPlan
 */
/**
 * One row of the library list; an unreadable image is a row with its error.
 * @typedef {Object<string, *>} LibraryRow
 */
/**
 * A warning before a restore.
 * @typedef {{kind: string, text: string}} RestoreWarning
 */
/**
 * The verification report of an image.
 * @typedef {{ok: boolean, readable: boolean, titledTracks: *, output: string, outputKinds: string[], outputColumn: number,
 *   conformant: boolean|null, violations: Array<*>, audioViolations: Array<*>, unreadable: Array<*>, undecidable: Array<*>,
 *   checksRun: number, checksPassed: number}} VerifyReport
 */
/**
 * A search hit or a fetched release of an online source.
 * @typedef {Object<string, *>} Release
 */
/**
 * What an event handler is handed: the event's payload record.
 * @callback EventHandler
 * @param {*} payload
 * @returns {void}
 */

/**
 * The wrappers over `call(name, args)` (the bridge's invoke: a promise of the
 * reply). Each sends exactly the arguments its command reads.
 * @param {(name: string, args: object) => Promise<*>} call
 */
export function commandsOver(call) {
  return {
    // ---- the program and its settings ----
    /** @returns {Promise<{app: string, version: string, author: string, build_target: string, built: string}>} */
    backendInfo: () => call('backend_info', {}),
    /** @returns {Promise<Settings>} defaults when the file is missing or damaged */
    getSettings: () => call('get_settings', {}),
    /**
     * Writes the settings and switches the interface language to them.
     * @param {{cfg: Settings}} a
     * @returns {Promise<null>}
     */
    saveSettings: ({ cfg }) => call('save_settings', { cfg }),
    /** @returns {Promise<{placeholders: Array<{token: string, perTrack: boolean}>, defaultAlbumFolder: string, defaultTrackFile: string, defaultEditMaster: string}>} */
    maskInfo: () => call('mask_info', {}),
    /**
     * What the mask names for the example album, extension included.
     * @param {{mask: string, scope: string}} a
     * @returns {Promise<string>}
     */
    maskPreview: ({ mask, scope }) => call('mask_preview', { mask, scope }),
    /** @returns {Promise<string|null>} the newer published version, else null */
    checkUpdate: () => call('check_update', {}),
    /**
     * Opens one of the project's own addresses in the browser.
     * @param {{url: string}} a
     * @returns {Promise<null>}
     */
    openUrl: ({ url }) => call('open_url', { url }),
    /**
     * Widens the window for the help panel (`panel` pixels), or narrows it back.
     * @param {{open: boolean, panel: number}} a
     * @returns {Promise<null>}
     */
    helpPanel: ({ open, panel }) => call('help_panel', { open, panel }),

    // ---- native dialogs: the picked path, null when the person cancelled ----
    /** @returns {Promise<Path|null>} */
    pickIso: () => call('pick_iso', {}),
    /**
     * @param {{title: string}} a
     * @returns {Promise<Path|null>}
     */
    pickFolder: ({ title }) => call('pick_folder', { title }),
    /**
     * @param {{title: string, name: string}} a the dialog's title and the file name it proposes
     * @returns {Promise<Path|null>}
     */
    pickNewIso: ({ title, name }) => call('pick_new_iso', { title, name }),

    // ---- finding and opening discs ----
    /**
     * @param {{path: Path}} a
     * @returns {Promise<Album>}
     */
    openIso: ({ path }) => call('open_iso', { path }),
    /**
     * @param {{isoPath: Path}} a
     * @returns {Promise<Editable>}
     */
    readEditable: ({ isoPath }) => call('read_editable', { isoPath }),
    /**
     * @param {{path: Path}} a
     * @returns {Promise<boolean>} false on every failure
     */
    dirExists: ({ path }) => call('dir_exists', { path }),
    /**
     * @param {{dir: Path}} a
     * @returns {Promise<LibraryRow[]>}
     */
    scanFolder: ({ dir }) => call('scan_folder', { dir }),
    /**
     * @param {{path: Path}} a
     * @returns {Promise<LibraryRow>}
     */
    rescanIso: ({ path }) => call('rescan_iso', { path }),
    /**
     * Why the image does not open, as a JSON text; never a rejection.
     * @param {{isoPath: Path}} a
     * @returns {Promise<string|null>}
     */
    diagnoseDisc: ({ isoPath }) => call('diagnose_disc', { isoPath }),
    /**
     * Whether the file is a raw 2064-byte rip.
     * @param {{isoPath: Path}} a
     * @returns {Promise<boolean>}
     */
    iso2064Convertible: ({ isoPath }) => call('iso2064_convertible', { isoPath }),
    /**
     * Converts such a rip into a standard image beside it.
     * @param {{isoPath: Path, overwrite: boolean, allowUnreadable: boolean}} a
     * @returns {Promise<{needsOverwrite: boolean, path: Path, needsAllowUnreadable: boolean, writtenUnreadable: boolean}>}
     */
    iso2064Convert: ({ isoPath, overwrite, allowUnreadable }) =>
      call('iso2064_convert', { isoPath, overwrite, allowUnreadable }),

    // ---- texts ----
    /**
     * Per text, the characters the named set cannot store.
     * @param {{texts: string[], charSet: string}} a
     * @returns {Promise<{charsetCode: number, badChars: Array<*>}>}
     */
    validateTextCharset: ({ texts, charSet }) => call('validate_text_charset', { texts, charSet }),
    /**
     * Every text in Latin letters, or none when some Cyrillic has no Latin form.
     * @param {{texts: string[]}} a
     * @returns {Promise<{unsupported: boolean, texts: string[]}>} no texts when unsupported
     */
    transliterate: ({ texts }) => call('transliterate', { texts }),
    /**
     * The character set the texts call for; never a rejection.
     * @param {{texts: string[], isoPath: Path, releaseCountry: string|null}} a
     * @returns {Promise<Object<string, *>>}
     */
    detectCharset: ({ texts, isoPath, releaseCountry }) => call('detect_charset', { texts, isoPath, releaseCountry }),
    /**
     * Each deferred message rendered in `lang`.
     * @param {{lang: string, specs: Array<*>}} a
     * @returns {Promise<string[]>}
     */
    renderSpecs: ({ lang, specs }) => call('render_specs', { lang, specs }),

    // ---- the save road ----
    /**
     * What saving the plan would do; never a refusal of its own.
     * @param {{isoPath: Path, plan: EditPlan}} a
     * @returns {Promise<Object<string, *>>}
     */
    previewChanges: ({ isoPath, plan }) => call('preview_changes', { isoPath, plan }),
    /**
     * The text channels the plan's staged channel edits leave, as the engine
     * makes them, and where each disc channel's text lands in each area;
     * never a refusal of its own.
     * @param {{isoPath: Path, plan: EditPlan}} a
     * @returns {Promise<Object<string, *>>}
     */
    planChannels: ({ isoPath, plan }) => call('plan_channels', { isoPath, plan }),
    /**
     * Saves the plan, sending "save-progress" while a rebuild runs; refused
     * with {message, refusal?, unverified?}.
     * @param {{isoPath: Path, plan: EditPlan, backupDir: Path}} a
     * @returns {Promise<Object<string, *>>} the save report
     */
    saveIso: ({ isoPath, plan, backupDir }) => call('save_iso', { isoPath, plan, backupDir }),
    /**
     * Whether the image reads, has `expectedSize` bytes and parses now.
     * @param {{isoPath: Path, expectedSize: number}} a
     * @returns {Promise<{readable: boolean, sizeOnDisk: number, sizeMatches: boolean, parsesAsSacd: boolean, matchesPlan: boolean, summary: string}>}
     */
    recheckSavedIso: ({ isoPath, expectedSize }) => call('recheck_saved_iso', { isoPath, expectedSize }),

    // ---- checks of an image ----
    /**
     * @param {{isoPath: Path}} a
     * @returns {Promise<VerifyReport>}
     */
    verifyIso: ({ isoPath }) => call('verify_iso', { isoPath }),
    /**
     * The audio check of the whole image, sending "audio-check-progress".
     * @param {{isoPath: Path, token: number}} a
     * @returns {Promise<{cancelled: boolean, clean: boolean, lines: string[], unreadable: Array<*>, notices: Array<*>, seekIndex: *}>}
     */
    verifyAudio: ({ isoPath, token }) => call('verify_audio', { isoPath, token }),
    /**
     * @param {{token: number}} a
     * @returns {Promise<null>}
     */
    cancelAudioCheck: ({ token }) => call('cancel_audio_check', { token }),
    /**
     * @param {{isoPath: Path, full: boolean, ms: boolean}} a
     * @returns {Promise<{text: string, kinds: string[], column: number}>}
     */
    describeIso: ({ isoPath, full, ms }) => call('describe_iso', { isoPath, full, ms }),

    // ---- backups ----
    /**
     * A sector backup of the image's metadata into a new folder in `backupDir`.
     * @param {{isoPath: Path, backupDir: Path}} a
     * @returns {Promise<Path>} the new folder
     */
    backupOnly: ({ isoPath, backupDir }) => call('backup_only', { isoPath, backupDir }),
    /**
     * @param {{backupFolder: Path}} a
     * @returns {Promise<Path>} the image the backup records
     */
    backupTarget: ({ backupFolder }) => call('backup_target', { backupFolder }),
    /**
     * @param {{backupFolder: Path}} a
     * @returns {Promise<'sectors'|'full_file'>}
     */
    backupKind: ({ backupFolder }) => call('backup_kind', { backupFolder }),
    /**
     * Moves the backup folder to the trash.
     * @param {{backupFolder: Path}} a
     * @returns {Promise<null>}
     */
    deleteBackup: ({ backupFolder }) => call('delete_backup', { backupFolder }),
    /**
     * @param {{backupFolder: Path, isoOverride: Path|null}} a
     * @returns {Promise<RestoreWarning[]>} never a rejection
     */
    restorePreflight: ({ backupFolder, isoOverride }) => call('restore_preflight', { backupFolder, isoOverride }),
    /**
     * Refused with {kind, message}.
     * @param {{backupFolder: Path, isoOverride: Path|null}} a
     * @returns {Promise<{path: Path, warnings: RestoreWarning[]}>}
     */
    restoreBackup: ({ backupFolder, isoOverride }) => call('restore_backup', { backupFolder, isoOverride }),

    // ---- extraction ----
    /**
     * One extraction at a time, sending "extract-progress"; refused with the
     * sentence naming the complete files a failed or cancelled run kept.
     * @param {{isoPath: Path, format: string, area: string, tracks: string|null, outDir: Path, overwrite: boolean,
     *   compression: string|null, withPauses: boolean|null, token: number|null}} a
     * @returns {Promise<Object<string, *>>} the summary
     */
    extractIso: ({ isoPath, format, area, tracks, outDir, overwrite, compression, withPauses, token }) =>
      call('extract_iso', { isoPath, format, area, tracks, outDir, overwrite, compression, withPauses, token }),
    /**
     * @param {{token: number|null}} a
     * @returns {Promise<null>}
     */
    cancelExtract: ({ token }) => call('cancel_extract', { token }),
    /**
     * @param {{isoPath: Path, outDir: Path, area: string, format: string}} a
     * @returns {Promise<{folder: string, file: string, fullPath: string, tooLong: boolean}>} all empty when nothing fits
     */
    extractPreview: ({ isoPath, outDir, area, format }) => call('extract_preview', { isoPath, outDir, area, format }),
    /**
     * @param {{isoPath: Path, folders: Path[]}} a
     * @returns {Promise<Object<string, *>>}
     */
    verifyExtracted: ({ isoPath, folders }) => call('verify_extracted', { isoPath, folders }),

    // ---- online lookup and covers ----
    /**
     * @param {{source: string, artist: string, album: string, catalogs: string[]}} a
     * @returns {Promise<Release[]>} ranked
     */
    metaSearch: ({ source, artist, album, catalogs }) => call('meta_search', { source, artist, album, catalogs }),
    /**
     * One release by a pasted identifier or web address.
     * @param {{source: string, id: string}} a
     * @returns {Promise<Release>}
     */
    metaFetch: ({ source, id }) => call('meta_fetch', { source, id }),
    /**
     * Downloads the cover beside the image.
     * @param {{source: string, coverRef: string, isoPath: Path, overwrite: boolean}} a
     * @returns {Promise<Path>} the saved file
     */
    metaCover: ({ source, coverRef, isoPath, overwrite }) => call('meta_cover', { source, coverRef, isoPath, overwrite }),
    /**
     * @param {{isoPath: Path}} a
     * @returns {Promise<string>} a data URL, or ""
     */
    readCover: ({ isoPath }) => call('read_cover', { isoPath }),
    /**
     * @param {{isoPath: Path}} a
     * @returns {Promise<boolean>}
     */
    coverTargetExists: ({ isoPath }) => call('cover_target_exists', { isoPath }),
  };
}

/**
 * The event subscriptions over `listen(event, handler)` (the bridge's: a
 * promise of the unsubscribe function; its handler receives {payload}). Each
 * hands its handler the payload and returns listen's promise.
 * @param {(event: string, handler: (e: {payload: *}) => void) => Promise<() => void>} listen
 */
export function eventsOver(listen) {
  const on = (event) => (handler) => listen(event, (e) => handler(e.payload));
  return {
    /** @type {(handler: EventHandler) => Promise<() => void>} a rebuild's progress */
    onSaveProgress: on('save-progress'),
    /** @type {(handler: EventHandler) => Promise<() => void>} an extraction's ticks */
    onExtractProgress: on('extract-progress'),
    /** @type {(handler: EventHandler) => Promise<() => void>} {done, total} of the audio check */
    onAudioCheckProgress: on('audio-check-progress'),
    /** @type {(handler: EventHandler) => Promise<() => void>} files dragged over the window */
    onDragEnter: on('drag-enter'),
    /** @type {(handler: EventHandler) => Promise<() => void>} the drag left the window */
    onDragLeave: on('drag-leave'),
    /** @type {(handler: EventHandler) => Promise<() => void>} {paths, refused} of a drop */
    onDrop: on('drop'),
  };
}
