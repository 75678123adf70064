#pragma once
// Sentences for the disc model's errors, in the user's language.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvisk/loc_msg.hpp"
#include "sacd_core/edit/plan.hpp"
#include "sacd_core/gate/writegate.hpp"
#include "sacd_core/text/charset_detect.hpp"
#include "sacd_core/text/text.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/base/error.hpp"
#include "sacd_core/base/fs_error.hpp"
#include "sacd_core/records/reflow.hpp"

namespace orvisk::diag_render {

// The error as a deferred message: a catalog key with plain-text arguments,
// or, for a malformed structure, its English text unchanged.
loc_msg::LocMsg error_msg(const sacd_core::error::SacdError& error);

// The error's sentence in the active user-interface language. An
// input/output error of the other kind whose code the system knows
// ("diag.io_other") reads with the system's own text for the code as well
// ("diag.io_other_system": "... Too many levels of symbolic links (error
// code 40).").
std::string render_error(const sacd_core::error::SacdError& error);

// A diagnostic code as a deferred message: its catalog key with its values
// as plain-text arguments.
loc_msg::LocMsg diag_msg(const sacd_core::diag::Diag& diag);

// A re-layout refusal as one sentence in the active language. Carried
// technical texts (messages, block and pointer names) stay English.
std::string render_reflow_error_localized(const sacd_core::reflow::ReflowError& error);

// A bridge file-system error as one sentence in the active language.
std::string render_fs_error_localized(const sacd_core::fs::error::FsError& error);

// ---- edit errors ----

// One byte per area in disc order: 0 stereo (a TOC-1 Area TOC signed
// "TWOCHTOC"), 1 multichannel (any other parsed Area TOC), 2 unknown (none).
using AreaKinds = std::vector<std::uint8_t>;
AreaKinds area_kinds(const std::vector<sacd_core::read::DiscArea>& areas);

// A refused edit as one sentence in the active language, naming areas by
// kind (from `kinds`, else by position), languages by their letters and
// character sets by name. A few internal kinds keep their English text.
std::string render_edit_error_localized_in(const sacd_core::edit_types::EditError& error,
                                           const std::optional<AreaKinds>& kinds);

// A track-text overflow of a plan's performer edit renamed so that its
// sentence can name the performer field; every other error unchanged.
sacd_core::edit_types::EditError name_the_overflowing_field(const sacd_core::edit_types::EditError& error,
                                                            const std::vector<sacd_core::edit::MetadataEdit>& plan);

// Label makers the sentences share.
// TAB, LF, CR and ESC by name, other control characters as "U+0007", every
// other character as itself.
std::string visible_char(char32_t c);
// "charset.N" or "charsetShort.N" (`family`) for codes 1 to 7, else "code N".
std::string charset_code_name_in(std::uint8_t code, std::string_view family);
// The long name of a set code, or the bare number when there is none.
std::string charset_display_name(std::uint8_t code);
// "Stereo" or "Multichannel" by the area's kind, else by its position.
std::string edit_area_name_in(std::uint8_t area, const std::optional<AreaKinds>& kinds);
// The two letters of a language code, or "[a, b]" when they are not printable.
std::string plain_language_label(sacd_core::edit_types::Language code);
// "channel 1 - ISO 8859-1 (--area-locale 0), ..." for (channel, set code) pairs.
std::string channel_list_label(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& candidates);

// ---- checks, the write gate and character-set detection ----

// A failed check: the plain reason of its family's group, then an indented
// technical line with the id and the English reason.
std::string conformance_line(std::string_view id, std::string_view why);
// The same line as a deferred message ("conf.violation_line" with the
// family's reason, the id and the English reason).
loc_msg::LocMsg conformance_line_msg(std::string_view id, std::string_view why);

// "{n} {n:track|tracks}".
loc_msg::LocMsg tracks_count_msg(std::uint32_t n);
// The members of an area's tables of contents whose copies differ, given by
// their English names ("Area_TOC", "Access_List", ...), each in the words of
// the language shown, joined by commas; an unknown name is shown as given.
loc_msg::LocMsg member_names_msg(const std::vector<std::string>& english);
// The same for names joined by ", ".
loc_msg::LocMsg member_names_msg(std::string_view joined);

// Why the write gate undid a save, one text per reason joined by line feeds.
std::string delta_refusal_detail(std::span<const sacd_core::writegate::DeltaReason> reasons);

// Why the automatic detection chose a character set.
std::string detect_reason_localized(const sacd_core::charset_detect::DetectReason& reason);

// That the table a text's script calls for lacks some of its characters.
std::string script_table_lacks_localized(sacd_core::text::CharSet charset);
// The same with its first letter made a capital, then ": ", the characters
// separated by spaces, and a final full stop.
std::string script_table_lacks_sentence(sacd_core::text::CharSet charset, std::span<const char32_t> characters);

}  // namespace orvisk::diag_render
