/*
 * Writes the text map of a disc image and returns its counts. write_disc_doc refuses unsuitable
 * input before anything reaches the sink, then builds one DocLayout and hands it with an open
 * image to a Writer. The Writer prints the header, the volume layout, the file system at the head,
 * a walk over the layout's regions and the totals. The passes share one DocCounts, in which a
 * sector is meant to land in one balance row, so a region that is only cross-referenced adds
 * nothing. The first write error sticks: later output is dropped, the loops stop early and write()
 * returns that error.
 */
#include "sacd_core/doc/disc_doc.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "doc/failure_list.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/doc/fs_sector.hpp"
#include "sacd_core/doc/sector_map.hpp"
#include "sacd_core/doc/volume_map.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/text/utf8.hpp"

namespace sacd_core::disc_doc {

namespace {

using describe::DocLayout;
using fs::sector_map::NamedSector;
using fs::sector_map::NamedSectorKind;

constexpr std::uint64_t SECTOR = geometry::SECTOR_SIZE;
// Last sector of the head file system pass; the next one, 510, is where the Master TOC is looked
// for.
constexpr std::uint64_t LAST_HEAD_FS_LSN = 509;

// A file handle for the naming passes over a read handle of the image, so
// that they are watched like every other read.
class ReadFileHandle final : public fs::source::FileHandle {
 public:
  explicit ReadFileHandle(file::ReadFile file) : file_(std::move(file)) {}
  // pos_ changes only after the file itself has moved, so a failed seek leaves the two in step.
  std::expected<void, std::string> seek(std::uint64_t offset) override {
    if (auto r = file_.seek_checked(offset); !r) return std::unexpected(r.error().display());
    pos_ = offset;
    return {};
  }
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    // A position at or past the end gives 0 instead of wrapping. With 5000 bytes and pos_ at 4096,
    // a request for 2048 bytes is cut to 904.
    const std::uint64_t left = pos_ < file_.size() ? file_.size() - pos_ : 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left));
    // End of file, or an empty buffer, is a successful read of 0 bytes and not an error.
    if (n == 0) return 0;
    // The request was already cut to what the file holds, so coming up short here is a real
    // failure.
    if (auto r = file_.read_exact_checked(out.first(n)); !r) return std::unexpected(r.error().display());
    pos_ += n;
    return n;
  }

 private:
  file::ReadFile file_;
  std::uint64_t pos_ = 0;
};

// The handles that write the document are all opened here, which is what puts the observer on each
// of them.
std::expected<file::ReadFile, error::SacdError> open_image(const std::filesystem::path& path,
                                                           const file::ReadObserver& observer) {
  auto f = file::ReadFile::open(path);
  if (f) f->set_observer(observer);
  return f;
}

// Named sectors in order, each run of zero sectors folded into one entry:
// what is kept grows with the lines the map prints, not with the file.
struct NamedRun {
  // For a folded run this is its first sector; a sector that is not zero keeps a count of 1.
  NamedSector sector;
  std::uint64_t count = 1;
};
struct NamedRuns {
  std::vector<NamedRun> runs;
  // Counts sectors, not runs, so folded zero sectors are included and the figure can go straight
  // into the balance.
  std::uint64_t sectors = 0;
  std::uint64_t unnamed = 0;
};

// The sectors from `first` to `last` named, through a fresh handle; empty
// when the naming fails; the open's error when the image does not open.
std::expected<NamedRuns, error::SacdError> name_range(const std::filesystem::path& path,
                                                                     const file::ReadObserver& observer,
                                                                     std::uint64_t size, std::uint64_t first,
                                                                     std::uint64_t last) {
  // The naming pass takes ownership of its handle, so it gets one of its own and leaves the
  // Writer's image_ alone.
  auto f = open_image(path, observer);
  if (!f) return std::unexpected(f.error());
  const auto source = fs::ByteSource::file(std::make_unique<ReadFileHandle>(std::move(*f)), size);
  NamedRuns out;
  auto named = fs::sector_map::visit_sectors(source, first, last, [&](NamedSector&& s) {
    ++out.sectors;
    if (s.kind == NamedSectorKind::Unnamed) ++out.unnamed;
    if (s.kind == NamedSectorKind::Zero && !out.runs.empty()) {
      NamedRun& last_run = out.runs.back();
      // Only a sector that directly follows the run may join it. A run at LSN 20 with count 3
      // covers 20..22, so 23 extends it and 25 would start a new entry.
      if (last_run.sector.kind == NamedSectorKind::Zero && last_run.sector.lsn + last_run.count == s.lsn) {
        ++last_run.count;
        return;
      }
    }
    out.runs.push_back({std::move(s), 1});
  });
  // A failure part way drops what was gathered. The caller then counts 0 sectors for the range,
  // and the balance sum lacks them.
  return named ? std::move(out) : NamedRuns{};
}

// Fits any error into the one Io shape that DocRefusal carries: an Io error passes through whole,
// another kind keeps only its display text.
error::SacdError::Io io_of(const error::SacdError& e) {
  if (const auto* io = e.get_if<error::SacdError::Io>()) return *io;
  return error::SacdError::Io{error::SacdError::Io::Kind::Other, std::nullopt, e.display()};
}

bool all_zero(const std::vector<std::uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// first + count - 1 without wrapping; `first` when count is 0.
std::uint64_t last_of(std::uint64_t first, std::uint64_t count) {
  // Without this case, first 0 and count 0 would give UINT64_MAX.
  if (count == 0) return first;
  // The test subtracts on both sides so that it cannot wrap itself. 510 with count 10 gives 519;
  // UINT64_MAX - 1 with count 5 is held at UINT64_MAX.
  return count - 1 > UINT64_MAX - first ? UINT64_MAX : first + count - 1;
}

// Area and track numbers are one-based, ready to print; start is an LSN and length is in sectors.
struct Track {
  std::uint64_t area;
  std::uint64_t number;
  std::uint64_t start;
  std::uint64_t length;
};

// The tracks of each area's first Track_List_1, in area order.
std::vector<Track> track_list(const read::Disc& disc) {
  std::vector<Track> out;
  for (std::size_t a = 0; a < disc.areas.size(); ++a) {
    for (const auto& r : disc.areas[a].toc_1) {
      const auto* list = r.get_if<trl1::Trl1>();
      if (list == nullptr) continue;
      // Starts and lengths are separate arrays paired by index, so the shorter one sets how many
      // tracks there are.
      const std::size_t n = std::min(list->track_start_address.size(), list->track_length.size());
      for (std::size_t t = 0; t < n; ++t) {
        out.push_back({a + 1, t + 1, list->track_start_address[t], list->track_length[t]});
      }
      break;
    }
  }
  return out;
}

// One document being written: the sink, the texts and the counters.
class Writer {
 public:
  // path, disc, args, layout and out are held by reference and must outlive the Writer; the
  // observer and the image handle are its own.
  Writer(const std::filesystem::path& path, const read::Disc& disc, const DocArgs& args, const DocLayout& layout,
         DocSink& out, file::ReadObserver observer, file::ReadFile image)
      : path_(path),
        disc_(disc),
        args_(args),
        out_(out),
        observer_(std::move(observer)),
        image_(std::move(image)),
        text_(doc_text(args.lang)),
        layout_(layout) {}

  // Meant to be called once, since the counters only grow. The order matters: header() needs the
  // version found here, image_walk() refers back to the sectors fs_head() has listed and counted,
  // and totals() reads what all of them left behind.
  std::expected<DocCounts, DocRefusal> write() {
    const std::uint64_t size = image_.size();
    // A partial sector at the end is not counted: 5000 bytes make 2 sectors, with last LSN 1.
    sectors_ = size / SECTOR;
    last_lsn_ = sectors_ == 0 ? 0 : sectors_ - 1;
    const auto* mtoc = layout_.master_toc();
    if (mtoc != nullptr) counts_.spec_version = std::pair{mtoc->version[0], mtoc->version[1]};
    const bool v2 = mtoc != nullptr && mtoc->version[0] >= 2;

    header(size, v2);
    volume_layout(v2, mtoc != nullptr && (mtoc->disc_flags & 0x80) != 0);
    // The range is cut for a short image: 100 sectors are named as 0..99. A failed open here ends
    // the document, unlike in tail_region().
    auto head = name_range(path_, observer_, size, 0, std::min(last_lsn_, LAST_HEAD_FS_LSN));
    if (!head) return std::unexpected(DocRefusal{DocRefusal::Io{io_of(head.error())}});
    fs_head(*head);
    image_walk(size);
    totals();
    // The flush is tried only when no write has failed, so the earliest error is the one reported.
    const std::error_code failed = write_error_ ? write_error_ : out_.flush();
    if (failed) return std::unexpected(DocRefusal{DocRefusal::Io{io_of(error::SacdError::from_error_code(failed))}});
    counts_.total_sectors = sectors_;
    counts_.balance_sum = balance_sum();
    return counts_;
  }

 private:
  // A failed write stops the document: nothing more can reach the sink, and
  // the call ends with that error whatever the flush says.
  void put(std::string_view s) {
    // Callers may go on printing without checking; their output is dropped from here on.
    if (write_error_) return;
    write_error_ = out_.write(s);
  }
  bool stopped() const { return static_cast<bool>(write_error_); }
  void print(const describe::DescribedBlock& block, std::uint64_t lsn, std::string_view indent) {
    if (!write_error_) write_error_ = describe::print_described(block, lsn, indent, text_, out_);
  }
  void line(std::string_view s) {
    put(s);
    put("\n");
  }

  std::uint64_t balance_sum() const {
    // audio_detailed stays out of the sum, because those sectors are already inside audio_sectors.
    return counts_.fs_head_sectors + counts_.fs_tail_sectors + counts_.sectors_described + counts_.zero_sectors +
           counts_.audio_sectors + counts_.unassigned_sectors;
  }

  void header(std::uint64_t size, bool v2) {
    line(text_.title);
    // The underline is measured on decoded text, not bytes: the Russian title has 17 characters
    // but takes 28 bytes in UTF-8.
    line(std::string(utf8::decode(text_.title).size(), '='));
    put("\n");
    line(fmt::format("{}{}", text_.file_label, path_.string()));
    line(fmt::format("{}{}", text_.size_label, size));
    line(text_.sectors_line(sectors_));
    std::optional<std::string> version;
    // The minor number is padded to two digits, so 2 and 0 read as 2.00.
    if (counts_.spec_version) version = fmt::format("{}.{:02}", counts_.spec_version->first, counts_.spec_version->second);
    line(fmt::format("{}{}", text_.version_label, text_.version_text(version, v2)));
    line(fmt::format("{}{}", text_.areas_label, disc_.areas.size()));
    put("\n");
    // The order is fixed by the wording: notation_counts announces two counts, and the next two
    // lines explain them.
    for (auto s : {text_.notation_heading, text_.notation_row, text_.notation_bits, text_.notation_alias,
                   text_.notation_marks, text_.notation_counts, text_.notation_not_parsed}) {
      line(s);
    }
    line(text_.notation_reserved);
    put("\n");
  }

  void volume_layout(bool v2, bool hybrid) {
    put("\n");
    line(text_.heading_volume);
    put("\n");
    // These spans follow from the version flag alone; nothing is read from the image for this
    // table.
    for (const auto& span : volume_map::head_spans(v2)) {
      line(fmt::format("  LSN {:>9}..{} {:>7} sec  {} {} {}", span.first_lsn,
                       pad(fmt::format("{}", last_of(span.first_lsn, span.sector_count)), 9, Align::Left),
                       span.sector_count, pad(span.name, 32, Align::Left), pad(span.section, 8, Align::Left),
                       volume_map::presence_text(span.presence)));
    }
    if (hybrid) {
      put("\n");
      line(text_.hybr_note);
    }
  }

  // The runs of zero sectors among `named` and every other sector, each
  // written by its own callback.
  template <class Zero, class Other>
  static void walk_named(const NamedRuns& named, Zero zero, Other other) {
    for (const NamedRun& run : named.runs) {
      if (run.sector.kind == NamedSectorKind::Zero) {
        zero(run.sector.lsn, run.count);
      } else {
        other(run.sector);
      }
    }
  }

  void fs_head(const NamedRuns& named) {
    put("\n\n");
    line(text_.heading_fs_head);
    put("\n");
    line(text_.fs_intro_1);
    line(text_.fs_intro_2);
    line(text_.fs_note);
    put("\n");
    // Zero runs get one line each and are not opened. Any other sector is printed by name and
    // then, where possible, field by field.
    walk_named(
        named,
        [&](std::uint64_t lsn, std::uint64_t run) { line(fmt::format("  LSN {:>9} +{:>6}  {}", lsn, run, text_.zeros)); },
        [&](const NamedSector& s) {
          line(fmt::format("  LSN {:>9} +     1  {} {}", s.lsn, pad(s.name, 52, Align::Left), s.spec));
          // The naming pass kept only names, so the bytes are read again through image_.
          auto bytes = describe::read_sector_at(image_, s.lsn);
          std::optional<sector_desc::TiledFields> fields;
          if (bytes) fields = fs::desc::describe_fs_sector(*bytes, s.name);
          // An unreadable sector and one with no field description end the same way: noted,
          // counted as not parsed, and the walk goes on.
          if (!fields) {
            line(fmt::format("      {}", text_.fields_not_listed));
            ++counts_.fs_not_parsed;
            return;
          }
          ++counts_.fs_parsed;
          // File system bytes have their own counters, apart from those of the service blocks.
          // They are taken before fields is moved into the block.
          counts_.fs_not_parsed_bytes += fields->unclaimed_bytes;
          counts_.fs_reserved_bytes += fields->undefined_bytes;
          const describe::DescribedBlock block{std::move(*fields), s.name, 1};
          print(block, s.lsn, "    ");
        });
    counts_.fs_head_sectors = named.sectors;
    counts_.fs_head_unnamed = named.unnamed;
    put("\n");
    line(text_.fs_named(counts_.fs_head_sectors, counts_.fs_head_unnamed));
    // Zero sectors appear in neither of these two figures, as they are never opened.
    line(text_.fs_parsed_line(counts_.fs_parsed, counts_.fs_not_parsed));
  }

  // A block described inside the audio (a track's first sector or an asked
  // sector), or its failure.
  void audio_block(std::uint64_t lsn) {
    // A failure is both printed in place and kept for the list in totals(). It does not touch
    // unassigned_sectors, since audio_region() counts the whole region as audio.
    auto block = describe::describe_block_at(image_, layout_, lsn, 0, text_);
    if (!block) {
      line(fmt::format("    {}", block.error()));
      failures_.add(block.error());
      return;
    }
    print(*block, lsn, "    ");
    counts_.audio_detailed += block->sectors;
    counts_.not_parsed_bytes += block->tiled.unclaimed_bytes;
    counts_.reserved_bytes += block->tiled.undefined_bytes;
  }

  // Prints the tracks that start in the region, the first sector of each, and the part of the
  // asked range that falls inside it.
  void audio_region(std::uint64_t start, std::uint64_t count) {
    const std::uint64_t end = start + count;
    const auto format = layout_.audio_frame_format_at(start);
    line(text_.audio_frame_format(format ? fmt::format("{}", *format) : std::string(text_.not_determined)));
    std::vector<const Track*> here;
    for (const auto& t : tracks_) {
      // The end is exclusive, so a track starting exactly there belongs to what follows this
      // region.
      if (t.start >= start && t.start < end) here.push_back(&t);
    }
    line(text_.tracks_here(here.size()));
    for (const auto* t : here) line(text_.track_line(t->area, t->number, t->start, t->length, t->length * SECTOR));
    if (!here.empty()) {
      line(text_.first_sectors_heading);
      for (const auto* t : here) audio_block(t->start);
    }
    // An empty audio region holds no sector to show.
    if (args_.from && args_.to && count > 0) {
      const std::uint64_t lo = std::max(*args_.from, start);
      // The count > 0 test above keeps end - 1 from wrapping. For a region 1000..1999 and a
      // request for 1500..2500 this gives 1500..1999, 500 sectors.
      const std::uint64_t hi = std::min(*args_.to, end - 1);
      // The range was only checked to touch some audio span, so it may still miss this one.
      if (hi >= lo) {
        line(text_.asked_range(*args_.from, *args_.to, lo, hi, hi - lo + 1));
        for (std::uint64_t lsn = lo; !stopped(); ++lsn) {
          audio_block(lsn);
          // Leaving on equality, before the increment, keeps the loop finite even if hi is the
          // largest 64-bit value.
          if (lsn == hi) break;
        }
      }
    }
    // The whole region counts as audio, however few of its sectors were printed.
    counts_.audio_sectors += count;
  }

  void tail_region(std::uint64_t start, std::uint64_t count, std::uint64_t size) {
    // A tail shorter than a sector holds no sector to name.
    NamedRuns named;
    if (count > 0) {
      // Both ends are held to the last whole sector of the file: in a file of 1000 sectors, a tail
      // at 990 with count 20 is named as 990..999.
      auto got =
          name_range(path_, observer_, size, std::min(last_lsn_, start), std::min(last_lsn_, last_of(start, count)));
      // A tail that cannot be opened is left empty and the document goes on; its sectors are then
      // absent from the balance.
      if (got) named = std::move(*got);
    }
    // Added, not assigned, so that several tail regions would sum up.
    counts_.fs_tail_sectors += named.sectors;
    counts_.fs_tail_unnamed += named.unnamed;
    line(text_.fs_tail_heading);
    walk_named(
        named,
        [&](std::uint64_t lsn, std::uint64_t run) { line(fmt::format("    LSN {:>9} +{:>8}  {}", lsn, run, text_.zeros)); },
        [&](const NamedSector& s) {
          line(fmt::format("    LSN {:>9} +       1  {} {}", s.lsn, pad(s.name, 52, Align::Left), s.spec));
        });
  }

  // At each position one of three things happens: a described block is printed and skipped over, a
  // run of zero sectors is folded into one line, or a single sector is recorded as a failure. Each
  // branch feeds its own balance counter and moves z forward.
  void walk_region(std::uint64_t start, std::uint64_t end) {
    for (std::uint64_t z = start; z < end && !stopped();) {
      // Position among the eight sectors after the Master TOC start, else 0. With the start at
      // 510, sector 511 gets 0, 518 gets 7 and 519 gets 0 again. The first comparison keeps the
      // subtraction from wrapping.
      const std::uint8_t index =
          master_toc_start_ && *master_toc_start_ < z && z - *master_toc_start_ <= 8
              ? static_cast<std::uint8_t>(z - *master_toc_start_ - 1)
              : 0;
      auto block = describe::describe_block_at(image_, layout_, z, index, text_);
      if (block) {
        print(*block, z, "  ");
        ++counts_.blocks_described;
        counts_.sectors_described += block->sectors;
        counts_.not_parsed_bytes += block->tiled.unclaimed_bytes;
        counts_.reserved_bytes += block->tiled.undefined_bytes;
        // At least one sector, or a block reporting none would hold the loop in place.
        const std::uint64_t step = std::max<std::uint64_t>(block->sectors, 1);
        if (step > end - z) break;  // the block ran past its region
        z += step;
        continue;
      }
      // Zeros are tested only after the description failed, and then its error is discarded:
      // padding is not a failure.
      auto sector = describe::read_sector_at(image_, z);
      if (sector && all_zero(*sector)) {
        std::uint64_t run = 1;
        // The run stays within the region. It stops before a sector that is unreadable or not
        // zero, which the outer loop then tries to describe. Zeros in 600..603 give a run of 4 and
        // z moves to 604.
        while (z + run < end) {
          auto next = describe::read_sector_at(image_, z + run);
          if (!next || !all_zero(*next)) break;
          ++run;
        }
        line(fmt::format("  LSN {:>9} +{:>8}  {}", z, run, text_.zeros_padding));
        counts_.zero_sectors += run;
        z += run;
        continue;
      }
      line(fmt::format("  {}", block.error()));
      failures_.add(block.error());
      ++counts_.unassigned_sectors;
      // One sector at a time, so that a structure starting in the very next sector is still found.
      ++z;
    }
  }

  void image_walk(std::uint64_t size) {
    // Must come before the loop, because audio_region() picks its tracks from this list.
    tracks_ = track_list(disc_);
    put("\n\n");
    line(text_.heading_image);
    put("\n");
    std::uint64_t b = 0;
    for (const auto& placed : layout_.regions()) {
      if (stopped()) break;
      const read::Region& region = *placed.region;
      const std::uint64_t start = placed.start;
      const std::uint64_t count = placed.count;
      const std::uint64_t end = start + count;
      const std::string_view label = region.kind_label();
      line(text_.block_header(b++, start, count, region.byte_len(), label));
      // Recorded before the region is walked and kept for later ones, since walk_region() counts
      // its index from here even when the following sectors are regions of their own.
      if (label.size() >= 10 && label.starts_with("master TOC")) master_toc_start_ = start;
      if (region.opaque(read::OpaqueKind::Audio) != nullptr) {
        audio_region(start, count);
      } else if (region.opaque(read::OpaqueKind::PreMaster) != nullptr) {
        // Nothing is counted here: fs_head() already put these sectors into the balance, and a
        // second count would break it.
        line(text_.listed_above);
      } else if (region.opaque(read::OpaqueKind::Tail) != nullptr || region.get_if<read::StreamedTail>() != nullptr) {
        tail_region(start, count, size);
      } else {
        walk_region(start, end);
      }
    }
  }

  void totals() {
    put("\n\n");
    line(text_.heading_totals);
    put("\n");
    line(text_.total_blocks(counts_.blocks_described));
    line(text_.total_block_sectors(counts_.sectors_described));
    line(text_.total_not_parsed(counts_.not_parsed_bytes));
    line(text_.total_reserved(counts_.reserved_bytes));
    // Both counters are zero when the head held nothing but zero sectors or could not be named;
    // one sentence then replaces the rows of zeros.
    if (counts_.fs_parsed == 0 && counts_.fs_not_parsed == 0) {
      line(text_.fs_none_opened(counts_.fs_head_sectors, counts_.fs_tail_sectors));
    } else {
      line(text_.fs_totals_heading);
      line(text_.fs_total_parsed(counts_.fs_parsed));
      line(text_.fs_total_not_parsed(counts_.fs_not_parsed));
      line(text_.fs_total_not_parsed_bytes(counts_.fs_not_parsed_bytes));
      line(text_.fs_total_reserved(counts_.fs_reserved_bytes));
    }
    counts_.refusals = failures_.size();
    line(text_.total_failed(counts_.refusals));
    failures_.for_each([&](std::string_view f) {
      line(fmt::format("    {}", f));
      return true;
    });
    line(text_.balance_heading);
    line(text_.balance_rule);
    line(text_.balance_fs_head(counts_.fs_head_sectors));
    line(text_.balance_fs_tail(counts_.fs_tail_sectors));
    line(text_.balance_service(counts_.sectors_described));
    line(text_.balance_zero(counts_.zero_sectors));
    line(text_.balance_audio(counts_.audio_sectors));
    line(text_.balance_unassigned(counts_.unassigned_sectors));
    line(fmt::format("    {}", std::string(41, '-')));
    const std::uint64_t sum = balance_sum();
    line(text_.balance_sum_row(sum));
    line(text_.balance_file(sectors_));
    // Each subtraction runs only on the side where it cannot wrap. A sum of 990 against 1000
    // sectors reports 10 not covered.
    const std::string verdict = sum == sectors_ ? std::string(text_.yes)
                                : sum < sectors_ ? text_.balance_short(sectors_ - sum)
                                                 : text_.balance_over(sum - sectors_);
    line(text_.balance_matches(verdict));
    line(text_.audio_in_full(counts_.audio_detailed));
    line(text_.audio_in_full_note);
    if (counts_.fs_head_unnamed == 0 && counts_.fs_tail_unnamed == 0) {
      line(text_.fs_all_named);
    } else {
      line(text_.fs_unnamed(counts_.fs_head_unnamed, counts_.fs_tail_unnamed));
    }
  }

  const std::filesystem::path& path_;
  const read::Disc& disc_;
  const DocArgs& args_;
  DocSink& out_;
  file::ReadObserver observer_;
  file::ReadFile image_;
  const text::DocText& text_;
  const DocLayout& layout_;
  DocCounts counts_;
  detail::FailureList failures_;
  std::vector<Track> tracks_;
  // Empty until image_walk() meets a region labelled as the master TOC; until then the index in
  // walk_region() is 0.
  std::optional<std::uint64_t> master_toc_start_;
  std::uint64_t sectors_ = 0;
  std::uint64_t last_lsn_ = 0;
  // Holds the first failure of the sink and is never cleared.
  std::error_code write_error_;
};

}  // namespace

// Runs the two refusal checks of write_disc_doc without needing a sink. The layout is built only
// when both ends of a range are given.
std::optional<DocRefusal> refusal_before_map(const std::filesystem::path& image_path, const read::Disc& disc,
                                             const DocArgs& args) {
  if (auto r = image_2064_refusal(image_path)) return r;
  if (!args.from || !args.to) return std::nullopt;
  return range_refusal(args, DocLayout(disc).audio_spans());
}

std::expected<DocCounts, DocRefusal> write_disc_doc(const std::filesystem::path& image_path, const read::Disc& disc,
                                                    const DocArgs& args, DocSink& out, file::ReadObserver observer) {
  if (auto r = image_2064_refusal(image_path)) return std::unexpected(std::move(*r));
  // The layout is compiled once and serves every block of the document.
  const DocLayout layout(disc);
  // Checked before the Writer exists, so a refused call leaves the sink untouched.
  if (auto r = range_refusal(args, layout.audio_spans())) return std::unexpected(std::move(*r));
  auto image = open_image(image_path, observer);
  if (!image) return std::unexpected(DocRefusal{DocRefusal::Io{io_of(image.error())}});
  Writer writer(image_path, disc, args, layout, out, observer, std::move(*image));
  return writer.write();
}

}  // namespace sacd_core::disc_doc
