/*
 * Gives the document writer its wording through one constant table, so no line has to test the
 * language itself. Fixed wording is held as string views; lines that carry values are function
 * pointers returning an owned string. doc_text turns a Lang into a table reference, which is then
 * handed on, for example to describe_block_at, so that failure lines match the rest of the
 * document.
 */
#pragma once
// Every word of the image map document, in English and in Russian: one
// table of constant texts and formatters, so that a document never mixes
// languages. Both tables hold the same entries with the same arguments in
// the same order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sacd_core::disc_doc::text {

using u64 = std::uint64_t;

// The views own nothing, so their characters must outlive the table, as string literals do. A
// lambda can fill a formatter entry only if it captures nothing, and an entry left out of an
// aggregate initializer is a null pointer that must not be called.
struct DocText {
  std::string_view title;
  std::string_view file_label;
  std::string_view size_label;
  std::string (*sectors_line)(u64 sectors);
  std::string_view version_label;
  // The version as the writer shows it ("2.00"), or none without a Master TOC.
  std::string (*version_text)(std::optional<std::string_view> version, bool version_2_or_later);
  std::string_view areas_label;
  std::string_view notation_heading;
  std::string_view notation_row;
  std::string_view notation_bits;
  std::string_view notation_alias;
  std::string_view notation_counts;
  std::string_view notation_not_parsed;
  std::string_view notation_reserved;
  std::string_view notation_marks;
  std::string_view mark_optional;
  std::string_view mark_mandatory;
  std::string_view heading_volume;
  std::string_view heading_fs_head;
  std::string_view fs_intro_1;
  std::string_view fs_intro_2;
  std::string_view fs_note;
  std::string_view heading_image;
  std::string_view heading_totals;
  std::string_view zeros;
  std::string_view zeros_padding;
  std::string_view fields_not_listed;
  std::string (*fs_named)(u64 all, u64 unnamed);
  std::string (*fs_parsed_line)(u64 parsed, u64 not_parsed);
  // The four numbers share one type, so swapped arguments still compile: three 2048-byte sectors
  // from LSN 510 pass start_lsn 510, sectors 3, bytes 6144.
  std::string (*block_header)(u64 block, u64 start_lsn, u64 sectors, u64 bytes, std::string_view label);
  std::string (*audio_frame_format)(std::string_view frame_format);
  std::string_view not_determined;
  std::string (*tracks_here)(u64 count);
  std::string (*track_line)(u64 area, u64 track, u64 start_lsn, u64 sectors, u64 bytes);
  std::string_view first_sectors_heading;
  std::string (*asked_range)(u64 from, u64 to, u64 first_lsn, u64 last_lsn, u64 count);
  std::string_view listed_above;
  std::string_view fs_tail_heading;
  std::string (*block_title)(u64 lsn, std::string_view block_name);
  // Takes 32-bit counts, as TiledFields keeps them for one block; the document totals are 64-bit,
  // as in DocCounts.
  std::string (*block_counts)(std::uint32_t not_parsed, std::uint32_t reserved);
  std::string (*total_blocks)(u64 count);
  std::string (*total_block_sectors)(u64 count);
  std::string (*total_not_parsed)(u64 bytes);
  std::string (*total_reserved)(u64 bytes);
  std::string_view fs_totals_heading;
  std::string (*fs_none_opened)(u64 head_sectors, u64 tail_sectors);
  std::string (*fs_total_parsed)(u64 count);
  std::string (*fs_total_not_parsed)(u64 count);
  std::string (*fs_total_not_parsed_bytes)(u64 bytes);
  std::string (*fs_total_reserved)(u64 bytes);
  std::string (*total_failed)(u64 count);
  std::string_view balance_heading;
  std::string_view balance_rule;
  std::string (*balance_fs_head)(u64 sectors);
  std::string (*balance_fs_tail)(u64 sectors);
  std::string (*balance_service)(u64 sectors);
  std::string (*balance_zero)(u64 sectors);
  std::string (*balance_audio)(u64 sectors);
  std::string (*balance_unassigned)(u64 sectors);
  std::string (*balance_sum_row)(u64 sectors);
  std::string (*balance_file)(u64 sectors);
  std::string (*balance_matches)(std::string_view verdict);
  std::string_view yes;
  // The difference is unsigned, so the smaller count must be subtracted from the larger: 1005
  // sectors against 1000 is an excess of 5, while the reverse would wrap around.
  std::string (*balance_over)(u64 excess);
  std::string (*balance_short)(u64 shortfall);
  std::string (*audio_in_full)(u64 sectors);
  std::string_view audio_in_full_note;
  std::string (*fs_unnamed)(u64 head, u64 tail);
  std::string_view fs_all_named;
  std::string_view hybr_note;
  std::string (*cannot_read)(u64 lsn, std::string_view reason);
  std::string (*did_not_parse)(u64 lsn, std::string_view structure, std::string_view reason);
  std::string (*rest_unreadable)(u64 lsn, std::string_view structure, u64 sectors, std::string_view reason);
  std::string (*not_audio_sector)(u64 lsn, std::string_view reason);
  std::string (*no_signature)(u64 lsn);
};

// Without extern, a const at namespace scope would have internal linkage and each including unit
// would need its own table.
extern const DocText EN;
extern const DocText RU;

}  // namespace sacd_core::disc_doc::text
