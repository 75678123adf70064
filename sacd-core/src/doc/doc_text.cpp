/*
 * Holds the wording of the map in two tables of one type, EN and RU, so that the code printing it
 * never branches on language. An entry is either a fixed string or a small function that puts
 * numbers into a sentence. Entries come without a final newline, which the Writer's line() adds,
 * while a leading newline in an entry makes a blank line before it. Labels carry hand-set spaces
 * so that the values after them line up in a column, and a reworded label needs its spaces counted
 * again.
 */
#include "sacd_core/doc/doc_text.hpp"

#include <fmt/format.h>

namespace sacd_core::disc_doc::text {

namespace {

// One title line serves both languages.
std::string block_title(u64 lsn, std::string_view block_name) { return fmt::format("=== LSN {}, {} ===", lsn, block_name); }

// Builds what follows the version label in the header. The version arrives already formatted, such
// as 2.00, and the flag arrives separately, so nothing is parsed out of the text here. There are
// three outcomes: no version, version 2.00 or later, and an earlier one. The result is a string of
// its own, so the view passed in need only live through the call.
std::string en_version_text(std::optional<std::string_view> version, bool version_2_or_later) {
  // Tested first, since the later branches dereference the version. The flag is not consulted in
  // this case. The Writer passes false for it when there is no Master TOC, so the volume layout
  // printed below is then the one for earlier versions, and this sentence tells the reader that
  // the version itself is unknown.
  if (!version) return "not stated - this image carries no Master TOC to read it from";
  // The caller sets the flag from the major number alone: 2.00 gives true, 1.30 gives false. The
  // same flag selects the spans of the volume layout table, so this sentence and that table
  // describe the same set of areas. Working the answer out again from the text here could let the
  // two drift apart.
  if (version_2_or_later) {
    // The sentence states what the version implies by the spec, not what was found in this image;
    // no sector is looked at for it. The list of areas is written out here, in the branch below
    // and in both Russian branches, so a change to it has to be made in four places.
    return fmt::format(
        "{} - version 2.00 or later, so the EKB1, Rev TOC, Extension, EKB2 and Revocation Areas are present (spec 2.2)",
        *version);
  }
  // Reached with a known version whose major number is below 2. A disc marked 1.20 reads as 1.20 -
  // version 1.30 or lower, and so on. The wording leaves no gap for a version between 1.30 and
  // 2.00: such a number would be reported by this sentence too, because only the major number was
  // compared.
  return fmt::format(
      "{} - version 1.30 or lower, so the EKB1, Rev TOC, Extension, EKB2 and Revocation Areas do not exist (spec 2.2)",
      *version);
}

// The Russian counterpart of en_version_text, with the same parameters and the same three
// outcomes, because both fill the version_text entry and are called in the same way. A new case or
// a changed condition has to go into both functions, or the two languages would state different
// things about one image.
std::string ru_version_text(std::optional<std::string_view> version, bool version_2_or_later) {
  // Like the English branch, this guards the dereferences below. The text is stored as UTF-8, in
  // which a Cyrillic letter takes two bytes, so the length of the returned string in bytes is not
  // its width on screen. It ends its line, so no column depends on that width.
  if (!version) return "не указана - в образе нет главного оглавления, откуда её взять";
  // The flag is taken as given, as in the English function: a major number of 2 or more selects
  // the sentence that says the areas are present. It is never inferred from the version text,
  // which serves for display only.
  if (version_2_or_later) {
    // The names of the areas stay in Latin letters, as the spec writes them, so that they can be
    // matched with the same names elsewhere in the map. Only the words around them are translated.
    // The single placeholder takes the version, for example 2.00, at the start of the sentence.
    return fmt::format(
        "{} - это 2.00 или выше, значит области EKB1, Rev TOC, Extension, EKB2 и Revocation на диске есть (спека 2.2)",
        *version);
  }
  // The last case needs no test of its own: the version is present and the flag is false. For 1.30
  // the line opens with that number and says that the areas do not exist on the disc. It has to
  // keep the opposite meaning of the branch above, since the two differ by only a few words.
  return fmt::format(
      "{} - это 1.30 или ниже, значит областей EKB1, Rev TOC, Extension, EKB2 и Revocation на диске нет (спека 2.2)",
      *version);
}

}  // namespace

// clang-format off
const DocText EN{
    .title = "SACD IMAGE MAP",
    .file_label = "File:        ",
    .size_label = "Size:        ",
    .sectors_line = [](u64 sectors) { return fmt::format("Sectors:     {} of 2048 bytes", sectors); },
    .version_label = "Version:     ",
    .version_text = en_version_text,
    .areas_label = "Areas:       ",
    .notation_heading = "NOTATION",
    .notation_row = "\n  A field row reads:\n    +offset  length  field name  type  spec section  value",
    .notation_bits = "    Bits of a flag byte follow it as rows: b7..b0.",
    .notation_alias = "    (alias) - the same bytes under a second name.",
    .notation_counts = "\n  Two counts close every block:",
    .notation_not_parsed = "    not parsed - bytes with no name in our table;",
    .notation_reserved = "    Reserved   - bytes the spec leaves with no purpose.",
    .notation_marks = "\n  Marks after a field name:\n    [mandatory §1.3]    - the spec makes every field mandatory unless it\n                          says otherwise;\n    [optional §3.1.2.2] - the section whose text allows this one to be\n                          absent (not always the field's own section).",
    .mark_optional = " [optional ",
    .mark_mandatory = " [mandatory §1.3]",
    .heading_volume = "=== 1. VOLUME LAYOUT (spec 2.2) ===",
    .heading_fs_head = "=== 2. FILE SYSTEM AT THE HEAD, LSN 0..509 ===",
    .fs_intro_1 = "  SACD spec 2.2 gives these sectors to the File System Area and does not",
    .fs_intro_2 = "  describe them: they follow ECMA-119 (ISO9660) and ECMA-167 (UDF).",
    .fs_note = "  Note: ECMA-119 numbers bytes from one and stores numbers in both byte orders; ECMA-167 numbers from zero, little-endian first. Offsets below are always from zero, and the section number beside a field is from the standard that defines it.",
    .heading_image = "=== 3. THE IMAGE FROM START TO END ===",
    .heading_totals = "=== 4. TOTALS ===",
    .zeros = "zeros",
    .zeros_padding = "zeros (padding)",
    .fields_not_listed = "(fields not listed)",
    .fs_named = [](u64 all, u64 unnamed) { return fmt::format("  sectors named: {}, not named: {}", all, unnamed); },
    .fs_parsed_line = [](u64 parsed, u64 not_parsed) { return fmt::format("  of the named, parsed field by field: {}, not parsed: {}", parsed, not_parsed); },
    .block_header = [](u64 block, u64 start_lsn, u64 sectors, u64 bytes, std::string_view label) { return fmt::format("\n--- [{:3}] LSN {} + {} sec ({} bytes)  {} ---", block, start_lsn, sectors, bytes, label); },
    .audio_frame_format = [](std::string_view frame_format) { return fmt::format("  Audio. Frame_Format = {} (3.2.1.2.3.1) - it sets the width of Frame_Info\n  in the header of every sector.", frame_format); },
    .not_determined = "not determined",
    .tracks_here = [](u64 count) { return fmt::format("  Tracks starting here: {}", count); },
    .track_line = [](u64 area, u64 track, u64 start_lsn, u64 sectors, u64 bytes) { return fmt::format("    area {}, track {:>2}:  LSN {:>9} + {:>8} sec  ({} bytes)", area, track, start_lsn, sectors, bytes); },
    .first_sectors_heading = "\n  First sector of each track, in full:",
    .asked_range = [](u64 from, u64 to, u64 first_lsn, u64 last_lsn, u64 count) { return fmt::format("\n  As asked by --from {} --to {}: sector headers LSN {}..{} ({} of them)", from, to, first_lsn, last_lsn, count); },
    .listed_above = "  Listed above, in section 2 (file system).",
    .fs_tail_heading = "  File-system tail (ECMA-167). Sectors named by the standard:",
    .block_title = block_title,
    .block_counts = [](std::uint32_t not_parsed, std::uint32_t reserved) { return fmt::format("  not parsed, bytes: {}   Reserved by spec, bytes: {}", not_parsed, reserved); },
    .total_blocks = [](u64 count) { return fmt::format("  Service blocks parsed:          {}", count); },
    .total_block_sectors = [](u64 count) { return fmt::format("  Sectors in them:                {}", count); },
    .total_not_parsed = [](u64 bytes) { return fmt::format("  Not parsed, bytes:              {}", bytes); },
    .total_reserved = [](u64 bytes) { return fmt::format("  Reserved by spec, bytes:        {}", bytes); },
    .fs_totals_heading = "\n  File system, ECMA-119 / ECMA-167:",
    .fs_none_opened = [](u64 head_sectors, u64 tail_sectors) { return fmt::format("\n  File system, ECMA-119 / ECMA-167:\n    not one structure was opened field by field - what these sectors hold\n    is said in section 2 above ({} at the head, {} at the tail).", head_sectors, tail_sectors); },
    .fs_total_parsed = [](u64 count) { return fmt::format("    sectors parsed field by field:  {}", count); },
    .fs_total_not_parsed = [](u64 count) { return fmt::format("    not parsed:                     {}", count); },
    .fs_total_not_parsed_bytes = [](u64 bytes) { return fmt::format("    not parsed in them, bytes:      {}", bytes); },
    .fs_total_reserved = [](u64 bytes) { return fmt::format("    reserved by the standard:       {}", bytes); },
    .total_failed = [](u64 count) { return fmt::format("  Failed to parse, blocks:        {}", count); },
    .balance_heading = "\n  SECTOR BALANCE. Every sector of the image falls into exactly one row.",
    .balance_rule = "  The sum must equal the number of sectors in the file.\n",
    .balance_fs_head = [](u64 sectors) { return fmt::format("    file system, head:            {:>10}", sectors); },
    .balance_fs_tail = [](u64 sectors) { return fmt::format("    file system, tail:            {:>10}", sectors); },
    .balance_service = [](u64 sectors) { return fmt::format("    service structures:           {:>10}", sectors); },
    .balance_zero = [](u64 sectors) { return fmt::format("    zero padding:                 {:>10}", sectors); },
    .balance_audio = [](u64 sectors) { return fmt::format("    audio:                        {:>10}", sectors); },
    .balance_unassigned = [](u64 sectors) { return fmt::format("    not assigned to a section:    {:>10}", sectors); },
    .balance_sum_row = [](u64 sectors) { return fmt::format("    sum:                          {:>10}", sectors); },
    .balance_file = [](u64 sectors) { return fmt::format("    sectors in the file:          {:>10}", sectors); },
    .balance_matches = [](std::string_view verdict) { return fmt::format("    matches:                      {}", verdict); },
    .yes = "YES",
    .balance_over = [](u64 excess) { return fmt::format("NO, {} more counted than the file holds", excess); },
    .balance_short = [](u64 shortfall) { return fmt::format("NO, {} sectors not covered", shortfall); },
    .audio_in_full = [](u64 sectors) { return fmt::format("\n  Inside the audio, listed in full: {} sec.", sectors); },
    .audio_in_full_note = "  (first sectors of tracks and the asked-for range - already counted as audio)",
    .fs_unnamed = [](u64 head, u64 tail) { return fmt::format("  Sectors of the file-system areas this map could not name: {} at the head, {} at the tail", head, tail); },
    .fs_all_named = "  Every sector of the file-system areas has a name in this map.",
    .hybr_note = "  Hybr = 1: the disc this image was ripped from had two layers - the SACD\n  layer and an ordinary CD layer (spec part 3: \"A Super Audio CD disc with a\n  high-density layer and a CD-DA layer\"). This file holds the SACD layer only,\n  because no rip can include the CD layer. So FOR THIS IMAGE the bit means\n  nothing: it was inherited from the original disc and is kept for information.\n  It is not an error and must not be changed.",
    .cannot_read = [](u64 lsn, std::string_view reason) { return fmt::format("LSN {}: cannot be read ({})", lsn, reason); },
    .did_not_parse = [](u64 lsn, std::string_view structure, std::string_view reason) { return fmt::format("LSN {}: {} did not parse ({})", lsn, structure, reason); },
    .rest_unreadable = [](u64 lsn, std::string_view structure, u64 sectors, std::string_view reason) { return fmt::format("LSN {}: {} needs {} sectors, the rest unreadable ({})", lsn, structure, sectors, reason); },
    .not_audio_sector = [](u64 lsn, std::string_view reason) { return fmt::format("LSN {}: inside a Track Area but not a readable audio sector ({})", lsn, reason); },
    .no_signature = [](u64 lsn) { return fmt::format("LSN {}: no signature this map can parse (Master_TOC_0, Master_Text, Manuf_Info, Area_TOC_0, Track_List_1, Track_List_2, ISRC_and_Genre_List, Track_Text, Index_List, Track_WebLink_List, Access_List, Track_List_3, Set_Of_PlayLists)", lsn); },
};

// Entries are designated initializers, so they must follow the declaration order of DocText, which
// need not be the printing order: notation_marks stands after notation_reserved here but is
// printed before it. Placeholders are filled by position. A translation that needs another word
// order must reorder the arguments as well, and two swapped numbers, such as head and tail in
// fs_unnamed, would still compile. balance_over and balance_short are not lines of their own: they
// complete balance_matches, as yes does. Field names, structure names and flags such as --from
// stay untranslated.
const DocText RU{
    .title = "КАРТА ОБРАЗА SACD",
    .file_label = "Файл:        ",
    .size_label = "Размер:      ",
    .sectors_line = [](u64 sectors) { return fmt::format("Секторов:    {} по 2048 байт", sectors); },
    .version_label = "Версия:      ",
    .version_text = ru_version_text,
    .areas_label = "Областей:    ",
    .notation_heading = "ОБОЗНАЧЕНИЯ",
    .notation_row = "\n  Строка поля читается так:\n    +смещение  длина  имя поля  тип  раздел спеки  значение",
    .notation_bits = "    Биты байта флагов идут за ним строками: b7..b0.",
    .notation_alias = "    (alias) - те же байты под вторым именем.",
    .notation_counts = "\n  Каждый блок закрывают два счёта:",
    .notation_not_parsed = "    не разобрано - байты, которым в нашей таблице нет имени;",
    .notation_reserved = "    Reserved      - байты, которым спека не дала назначения.",
    .notation_marks = "\n  Пометки после имени поля:\n    [обязательно §1.3]    - по спеке обязательно всякое поле, если она\n                            не говорит иного;\n    [необязательно §3.1.2.2] - раздел, текст которого разрешает полю\n                            отсутствовать (не всегда раздел самого поля).",
    .mark_optional = " [необязательно ",
    .mark_mandatory = " [обязательно §1.3]",
    .heading_volume = "=== 1. ОБЩЕЕ ДЕЛЕНИЕ ДИСКА (спека §2.2) ===",
    .heading_fs_head = "=== 2. ФАЙЛОВАЯ СИСТЕМА В ГОЛОВЕ ОБРАЗА, LSN 0..509 ===",
    .fs_intro_1 = "  Спека SACD 2.2 отдаёт эти секторы области файловой системы и не",
    .fs_intro_2 = "  описывает их: они следуют ECMA-119 (ISO9660) и ECMA-167 (UDF).",
    .fs_note = "  Заметка: ECMA-119 нумерует байты с единицы и хранит числа в обоих порядках байт; ECMA-167 нумерует с нуля, младший байт первым. Смещения ниже всегда от нуля, а номер раздела рядом с полем взят из стандарта, который это поле определяет.",
    .heading_image = "=== 3. ОБРАЗ ОТ НАЧАЛА ДО КОНЦА ===",
    .heading_totals = "=== 4. ИТОГ ===",
    .zeros = "нули",
    .zeros_padding = "нули (заполнение)",
    .fields_not_listed = "(поля не расписаны)",
    .fs_named = [](u64 all, u64 unnamed) { return fmt::format("  секторов названо: {}, не названо: {}", all, unnamed); },
    .fs_parsed_line = [](u64 parsed, u64 not_parsed) { return fmt::format("  из названных разобрано поле за полем: {}, не разобрано: {}", parsed, not_parsed); },
    .block_header = [](u64 block, u64 start_lsn, u64 sectors, u64 bytes, std::string_view label) { return fmt::format("\n--- [{:3}] LSN {} + {} сект ({} байт)  {} ---", block, start_lsn, sectors, bytes, label); },
    .audio_frame_format = [](std::string_view frame_format) { return fmt::format("  Аудио. Frame_Format = {} (§3.2.1.2.3.1) - им задана ширина Frame_Info\n  в заголовке каждого сектора.", frame_format); },
    .not_determined = "не определён",
    .tracks_here = [](u64 count) { return fmt::format("  Дорожек начинается здесь: {}", count); },
    .track_line = [](u64 area, u64 track, u64 start_lsn, u64 sectors, u64 bytes) { return fmt::format("    область {}, дорожка {:>2}:  LSN {:>9} + {:>8} сект  ({} байт)", area, track, start_lsn, sectors, bytes); },
    .first_sectors_heading = "\n  Первый сектор каждой дорожки целиком:",
    .asked_range = [](u64 from, u64 to, u64 first_lsn, u64 last_lsn, u64 count) { return fmt::format("\n  По запросу --from {} --to {}: заголовки секторов LSN {}..{} (всего {})", from, to, first_lsn, last_lsn, count); },
    .listed_above = "  Перечислены выше, в разделе 2 (файловая система).",
    .fs_tail_heading = "  Хвост файловой системы (ECMA-167). Секторы по именам стандарта:",
    .block_title = block_title,
    .block_counts = [](std::uint32_t not_parsed, std::uint32_t reserved) { return fmt::format("  не разобрано, байт: {}   Reserved по спеке, байт: {}", not_parsed, reserved); },
    .total_blocks = [](u64 count) { return fmt::format("  Служебных блоков разобрано:     {}", count); },
    .total_block_sectors = [](u64 count) { return fmt::format("  Секторов в них:                 {}", count); },
    .total_not_parsed = [](u64 bytes) { return fmt::format("  Не разобрано, байт:             {}", bytes); },
    .total_reserved = [](u64 bytes) { return fmt::format("  Reserved по спеке, байт:        {}", bytes); },
    .fs_totals_heading = "\n  Файловая система, ECMA-119 / ECMA-167:",
    .fs_none_opened = [](u64 head_sectors, u64 tail_sectors) { return fmt::format("\n  Файловая система, ECMA-119 / ECMA-167:\n    ни одна структура не разобрана поле за полем - что в этих секторах,\n    сказано в разделе 2 выше ({} в голове, {} в хвосте).", head_sectors, tail_sectors); },
    .fs_total_parsed = [](u64 count) { return fmt::format("    секторов разобрано поле за полем: {}", count); },
    .fs_total_not_parsed = [](u64 count) { return fmt::format("    не разобрано:                     {}", count); },
    .fs_total_not_parsed_bytes = [](u64 bytes) { return fmt::format("    не разобрано в них, байт:         {}", bytes); },
    .fs_total_reserved = [](u64 bytes) { return fmt::format("    зарезервировано стандартом:       {}", bytes); },
    .total_failed = [](u64 count) { return fmt::format("  Не удалось разобрать, блоков:   {}", count); },
    .balance_heading = "\n  БАЛАНС СЕКТОРОВ. Каждый сектор образа попадает ровно в одну строку.",
    .balance_rule = "  Сумма должна равняться числу секторов в файле.\n",
    .balance_fs_head = [](u64 sectors) { return fmt::format("    файловая система, голова:     {:>10}", sectors); },
    .balance_fs_tail = [](u64 sectors) { return fmt::format("    файловая система, хвост:      {:>10}", sectors); },
    .balance_service = [](u64 sectors) { return fmt::format("    служебные структуры:          {:>10}", sectors); },
    .balance_zero = [](u64 sectors) { return fmt::format("    нулевое заполнение:           {:>10}", sectors); },
    .balance_audio = [](u64 sectors) { return fmt::format("    аудио:                        {:>10}", sectors); },
    .balance_unassigned = [](u64 sectors) { return fmt::format("    не отнесены к разделу:        {:>10}", sectors); },
    .balance_sum_row = [](u64 sectors) { return fmt::format("    сумма:                        {:>10}", sectors); },
    .balance_file = [](u64 sectors) { return fmt::format("    секторов в файле:             {:>10}", sectors); },
    .balance_matches = [](std::string_view verdict) { return fmt::format("    совпадает:                    {}", verdict); },
    .yes = "ДА",
    .balance_over = [](u64 excess) { return fmt::format("НЕТ, посчитано на {} больше, чем в файле", excess); },
    .balance_short = [](u64 shortfall) { return fmt::format("НЕТ, {} секторов не покрыто", shortfall); },
    .audio_in_full = [](u64 sectors) { return fmt::format("\n  Внутри аудио показано целиком: {} сект.", sectors); },
    .audio_in_full_note = "  (первые секторы дорожек и запрошенный диапазон - уже учтены как аудио)",
    .fs_unnamed = [](u64 head, u64 tail) { return fmt::format("  Секторов файловой системы, которым эта карта не нашла имени: {} в голове, {} в хвосте", head, tail); },
    .fs_all_named = "  У каждого сектора файловой системы в этой карте есть имя.",
    .hybr_note = "  Hybr = 1: у диска, с которого снят этот образ, было два слоя - слой SACD\n  и обычный слой CD (спека, часть 3: \"A Super Audio CD disc with a\n  high-density layer and a CD-DA layer\"). В этом файле только слой SACD:\n  слой CD не попадает ни в один образ. Поэтому ДЛЯ ЭТОГО ОБРАЗА бит ничего\n  не значит: он унаследован от исходного диска и оставлен для сведения.\n  Это не ошибка, и менять его нельзя.",
    .cannot_read = [](u64 lsn, std::string_view reason) { return fmt::format("LSN {}: не читается ({})", lsn, reason); },
    .did_not_parse = [](u64 lsn, std::string_view structure, std::string_view reason) { return fmt::format("LSN {}: {} не разобран ({})", lsn, structure, reason); },
    .rest_unreadable = [](u64 lsn, std::string_view structure, u64 sectors, std::string_view reason) { return fmt::format("LSN {}: для {} нужно {} секторов, остальные не читаются ({})", lsn, structure, sectors, reason); },
    .not_audio_sector = [](u64 lsn, std::string_view reason) { return fmt::format("LSN {}: внутри Track Area, но не читаемый аудиосектор ({})", lsn, reason); },
    .no_signature = [](u64 lsn) { return fmt::format("LSN {}: нет подписи, которую эта карта умеет разобрать (Master_TOC_0, Master_Text, Manuf_Info, Area_TOC_0, Track_List_1, Track_List_2, ISRC_and_Genre_List, Track_Text, Index_List, Track_WebLink_List, Access_List, Track_List_3, Set_Of_PlayLists)", lsn); },
};
// clang-format on

}  // namespace sacd_core::disc_doc::text
