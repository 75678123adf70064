#pragma once
// The edit command after its command line was read.
//
// Flow: the pending records of the `EditRequest` are resolved against the
// imported disc into plan edits (areas, tracks, lists, genres), each group of
// text edits remembered with the key that made it; repairs and the
// operations a disc needs before text can be written go to the front of the
// plan; text values are transliterated, title-cased or substituted as asked;
// the character sets the texts land in are worked out to warn about what
// they cannot hold; the save target is checked; then the plan is previewed
// (dry run), written into a new image (`--output`) or saved in place. Every
// refusal is a line (or a few) and an exit code; nothing is written before
// the write step.
#include <array>
#include <cstdint>
#include <filesystem>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "orvisk/online/credit_fit.hpp"
#include "orvisk/sacd/trevane/grow.hpp"
#include "orvisk/sacd/trevane/save_result.hpp"
#include "orvisk_cli/edit_args.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/edit/plan.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/records/master_toc.hpp"
#include "sacd_core/text/charset_detect.hpp"
#include "sacd_core/text/text.hpp"

namespace orvisk_cli {

using sacd_core::edit::MetadataEdit;
using Plan = std::vector<MetadataEdit>;

// A refusal: the lines to print on standard error and the exit code.
struct Refusal {
  std::vector<std::string> lines;
  int code = 2;
};

// ---- key origins ----

// The text field an edit writes: kind 0 disc text {channel, field}; 1 track
// text in a disc channel {area, track, channel, field}; 2 area text in a
// disc channel {area, channel, field}; 3 and 4 the same two in an area's own
// channel.
struct EditTarget {
  std::array<std::uint8_t, 5> bytes{};
  bool operator==(const EditTarget&) const = default;
};
struct KeyOrigin {
  std::string key;
  std::vector<EditTarget> targets;
};
std::optional<EditTarget> target_of(const MetadataEdit& e);
std::string key_text_for_target(const EditTarget& target);

// ---- resolution against the disc ----

const sacd_core::area_toc::AreaToc* area_toc_of(const sacd_core::read::DiscArea& area);
std::vector<sacd_core::master_toc::TextChannelEntry> disc_text_channels(const sacd_core::read::Disc& disc);
std::expected<std::uint8_t, std::string> resolve_area(const std::vector<sacd_core::read::DiscArea>& areas,
                                                      std::string_view selector, std::string_view flag);
std::uint8_t area_kind_of(const std::vector<sacd_core::read::Region>& head, std::size_t index);
std::string area_toc_unreadable_line(std::uint8_t kind, std::string_view flag, std::size_t index);
std::string area_locale_missing_line(std::uint8_t kind, std::size_t index, std::uint8_t n, std::size_t count);
std::expected<std::vector<std::uint8_t>, std::string> expand_track_sel(const sacd_core::read::Disc& disc,
                                                                       std::uint8_t area, const TrackSel& sel,
                                                                       std::string_view flag);
std::expected<std::size_t, std::string> disc_track_slot(const sacd_core::read::Disc& disc, std::uint8_t area,
                                                        std::uint32_t track);
std::expected<sacd_core::master_toc::Genre4, std::string> build_genre4(const std::vector<std::string>& names);

// Why an index-mark list was refused.
struct MarkRefusal {
  enum class Kind { BadTime, AtStart, OutOfOrder, PastEnd } kind{};
  std::string piece;
  std::uint32_t mark = 0;
  std::uint32_t length = 0;
};
std::string mark_list_refusal(const MarkRefusal& refusal);
// The marks of one `--set-index` value, in frames from the track's start.
std::expected<std::vector<std::uint32_t>, MarkRefusal> parse_mark_times(std::string_view times,
                                                                        std::optional<std::uint32_t> length);

// The disc's description, completed with the lists read from the image the
// first time it is asked for and kept for the rest of the run, so that one
// run reads the lists once however many steps need them.
class DiscLists {
 public:
  explicit DiscLists(const sacd_core::read::Disc& disc) : disc_(disc) {}
  // The description with the lists; none when the image cannot be described
  // or reopened.
  const sacd_core::describe::DiscDescription* full();
  // The description, with the lists when the image could be reopened; none
  // when it cannot be described.
  const sacd_core::describe::DiscDescription* described();

 private:
  void read();
  const sacd_core::read::Disc& disc_;
  bool read_ = false;
  bool lists_read_ = false;
  std::optional<sacd_core::describe::DiscDescription> desc_;
};

// Step 4: a web-link value that is not a web address, on a 1.30 disc.
std::optional<Refusal> check_weblink_values(const EditRequest& req, const sacd_core::read::Disc& disc,
                                            DiscLists& lists);
// Steps 5 and 6: the field-edit tokens as plan edits, and their key origins.
std::optional<Refusal> plan_from_tokens(const std::vector<std::string>& tokens, Plan& plan,
                                        std::vector<KeyOrigin>& origins);
// Step 8: the pending records, in their fixed order.
std::optional<Refusal> resolve_pending(const EditRequest& req, const sacd_core::read::Disc& disc, DiscLists& lists,
                                       Plan& plan, std::vector<KeyOrigin>& origins);

// ---- online import ----

// The `--discogs-token` value, or else the settings file's token.
std::string discogs_token_of(const EditRequest& req);
struct ImportedDate {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  bool operator==(const ImportedDate&) const = default;
};
// The date a release gives the disc; none when its year is out of range or
// the date would not change.
std::optional<ImportedDate> imported_date(const orvisk::model::ReleaseInfo& release, ImportedDate on_disc);
// The region a release's country names (the library's rule), only for the
// regions that tell Han character sets apart.
std::optional<sacd_core::charset_detect::RegionCode> release_region(std::string_view country);

struct OnlineImport {
  Plan edits;  // an added channel's AddLocale first
  orvisk::release_apply::CreditMap credits;
  KeyOrigin origin;
  std::uint8_t channel = 0;  // the disc channel the texts go to
  bool normalize = false;    // the added channel needs the disc normalised first
};
// Step 7: fetches the release, prints the address, the cover, area and
// notice lines, and builds the edits; `plan` holds the field-edit tokens'.
// When the imported text goes into a channel the command line adds, that
// addition moves from `plan` to the front of the imported edits.
std::expected<OnlineImport, Refusal> import_release(const EditRequest& req, const sacd_core::read::Disc& disc,
                                                   DiscLists& lists, Plan& plan);
// What steps 12 to 14 did to the imported texts in `channel`, for a
// performer text cut to names after them.
orvisk::release_apply::TextTransform credit_transform(const EditRequest& req, const sacd_core::read::Disc& disc,
                                                      const Plan& plan,
                                                      const orvisk::release_apply::CreditMap& credits,
                                                      std::uint8_t channel);

// ---- text preparation ----

// Whether the edit carries a text value, and that value.
std::string* text_value(MetadataEdit& e);
const std::string* text_value(const MetadataEdit& e);

struct RepairChoice {
  bool normalize = false;
  bool area_toc_gaps = false;
  bool stale_list_pointers = false;
  bool realign_access_lists = false;
  bool bridge_toc_lengths = false;
  bool udf_crcs = false;
  std::optional<std::uint8_t> remove_channel;
};
// What the issue scan of `--repair-standard` finds to repair in `disc`,
// imported from `image`.
RepairChoice scan_repairs(const std::filesystem::path& image, const sacd_core::read::Disc& disc);
// Step 9: the repair operations, appended, and the empty channel's removal
// put in front.
void add_repairs(const EditRequest& req, const RepairChoice& scan, Plan& plan);
// Step 11: the area-text language check and the operations in front; the
// notice lines to print on standard output.
std::expected<std::vector<std::string>, Refusal> prefix_operations(const EditRequest& req, bool normalize,
                                                                   const sacd_core::read::Disc& disc, Plan& plan);
// The characters joined with blanks.
std::string chars_joined(const std::vector<char32_t>& chars);
// Step 12: the residual warnings.
std::vector<std::string> transliterate_plan(Plan& plan);
// Step 13.
// The disc-level texts of the disc's first channel, album title first, as
// an added channel would take one of them; and how many channels the disc
// has. Nothing when the disc cannot be described.
struct FirstChannelTexts {
  std::vector<std::string> texts;
  std::size_t channels = 0;
};
FirstChannelTexts first_channel_disc_texts(const sacd_core::read::Disc& disc, DiscLists& lists);
// A language the plan adds and writes text into, but gives no album or disc
// text, would be refused (every language needs one): it takes the first
// album or disc text of language 0 that its character set holds. Gives the
// notice lines for what was taken.
std::vector<std::string> give_added_channels_disc_text(const sacd_core::read::Disc& disc, DiscLists& lists,
                                                       Plan& plan);
void title_case_plan(const sacd_core::read::Disc& disc, DiscLists& lists, std::uint8_t channel, Plan& plan,
                     std::vector<KeyOrigin>& origins);
// Step 14.
void replace_unsupported_in_plan(const sacd_core::read::Disc& disc, Plan& plan);

// ---- character sets ----

struct ChannelSeeds {
  std::vector<sacd_core::master_toc::TextChannelEntry> disc;
  std::vector<std::vector<sacd_core::master_toc::TextChannelEntry>> areas;
  bool empty_declaration = false;
};
ChannelSeeds plan_charset_seeds(const sacd_core::read::Disc& disc);
std::vector<std::optional<sacd_core::text::CharSet>> resolve_plan_charsets(ChannelSeeds seeds, const Plan& plan);
std::vector<std::string> unencodable_warning_lines(const ChannelSeeds& seeds, const Plan& plan,
                                                   const std::vector<KeyOrigin>& origins);
// Steps 4 and 5 of the planning: a channel the plan writes that will not exist.
std::optional<Refusal> check_plan_channels(const ChannelSeeds& seeds, const sacd_core::read::Disc& disc,
                                           const Plan& plan);

struct CharsetRemedy {
  std::string fact;
  std::string need;
  std::optional<std::string> command;
};
// `import_words`: the online source of the command line as it is typed
// again ("--from-musicbrainz <id>"), when the text came from a release;
// `first_channel_texts`: the disc-level texts of the disc's first channel,
// one of which a channel added for the texts could take.
std::optional<CharsetRemedy> charset_remedy(const sacd_core::edit_types::EditError& error, const Plan& plan,
                                            const std::vector<sacd_core::master_toc::TextChannelEntry>& channels,
                                            const std::optional<std::string>& country,
                                            const std::optional<std::string>& import_words = std::nullopt,
                                            const std::vector<std::string>& first_channel_texts = {});
// The command that adds a channel able to hold `set`, or nothing when the
// disc has no room or already has one. With `import_words` the command is
// the import again, which fills the channel it adds; with `needs_title` it
// gives the new channel its album title, its only disc-level text. A
// channel in a Latin set is declared in the language of the channel the
// texts were written for (`written_for`), "en" without one.
std::optional<std::string> add_channel_command(sacd_core::text::CharSet set,
                                               const std::vector<sacd_core::master_toc::TextChannelEntry>& channels,
                                               std::optional<std::uint8_t> written_for = std::nullopt,
                                               const std::optional<std::string>& import_words = std::nullopt,
                                               bool needs_title = false);
// The command that lets channel `written_for`, in ISO 646, hold ISO 8859-1
// text by declaring it in ISO 8859-1 (its text reads the same there), rather
// than adding a second channel of its language; nothing when that does not
// apply.
std::optional<std::string> widen_channel_command(sacd_core::text::CharSet set,
                                                 const std::vector<sacd_core::master_toc::TextChannelEntry>& channels,
                                                 std::optional<std::uint8_t> written_for,
                                                 const std::optional<std::string>& import_words = std::nullopt);
// The online source of `req` as a command line would give it again, the
// release disc and areas with it (never the token); nothing without one.
std::optional<std::string> import_words(const EditRequest& req);

// ---- refusals and reports ----

const sacd_core::edit_types::EditError& unwrap_plan_error(const sacd_core::edit_types::EditError& error);
std::vector<std::string> refusal_hint(const sacd_core::edit_types::EditError& error);
std::vector<std::string> warning_lines(const std::vector<std::string>& pre_existing,
                                       const std::vector<std::string>& fresh);
std::vector<std::string> repair_standard_advice();
std::vector<std::string> structural_diagnostic(const std::string& detail);

// ---- dry run ----

// The report of what a save would do; `refusals` are the reasons besides the
// disc's own (a refused target, a marker the save would stop at).
std::vector<std::string> dry_run_lines(const orvisk::sacd::trevane::grow::DiffSummary& summary,
                                       const std::optional<CharsetRemedy>& remedy,
                                       const std::vector<std::string>& refusals);

// ---- save targets ----

struct SaveTargetRefusal {
  enum class Kind { OutputIsSource, OutputIsFolder, OutputNotAFile, OutputExists, BackupIsFile } kind{};
  std::string path;
  std::string reason() const;
  int code() const { return kind == Kind::OutputIsSource ? 2 : 1; }
};
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
std::optional<SaveTargetRefusal> check_save_target(const EditRequest& req, const std::string& backup_folder);

// The new-image road for `image`, the checked layout of the edited `disc`:
// target checks, baseline, assembly, self-check, read-back and gate; ends
// the process itself on every failure.
void run_output(const std::filesystem::path& source, const sacd_core::read::Disc& disc,
                const sacd_core::layout::DiscImage& image, const std::filesystem::path& output, bool force);
// Deletes a written output that failed its checks, and says so.
void discard_written_output(const std::filesystem::path& output);

// The eight lines of a write that went down but could not be read back.
std::vector<std::string> unverified_lines(const orvisk::sacd::trevane::writeback::UnverifiedWrite& write);

// The whole command.
void edit_cmd(const Args& args);

}  // namespace orvisk_cli
