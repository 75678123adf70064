/*
 * Checks extracted DSF and DFF files against the disc image they are compared with, and finds
 * folders that hold such files. The image is imported first, since without it no check can run;
 * then the files of each folder are gathered, examined one by one and passed through the matching
 * entries of the conformance registry. Examining a file yields both the parsed records the checks
 * read and the facts the report prints. Failures of a folder or a file are recorded in the summary
 * and the run goes on.
 */
#include "orvisk/verify_report.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/extracted_render.hpp"
#include "sacd_core/audio/container/dff_read.hpp"
#include "sacd_core/audio/container/diin_read.hpp"
#include "sacd_core/audio/container/dsf_read.hpp"
#include "sacd_core/audio/container/edit_master_read.hpp"
#include "sacd_core/audio/container/id3v2_read.hpp"
#include "sacd_core/audio/container/markers.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/text/utf8.hpp"

namespace orvisk::verify_report {

namespace {

namespace fs = std::filesystem;
namespace render = sacd::trevane::extracted_render;
namespace container = sacd_core::audio::container;
using container::dff_read::DffFile;
using container::dsf_read::DsfFile;
using container::edit_master_read::EditMaster;
using sacd_core::conformance::registry::CheckOutcome;
using Bytes = std::vector<std::uint8_t>;

// "dsf" or "dff" when `name` has that extension in any ASCII case, else empty.
std::string dsd_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // The dot must be followed by exactly three characters and must not come first, so a file named
  // just ".dsf" does not count.
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 4) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == "dsf" || ext == "dff" ? ext : std::string{};
}

// Picks the registry entries that judge an extracted file by the prefix of their id; a new check
// under another prefix will not run here until it is added.
bool is_extracted_check(std::string_view id) {
  if (id == "dff.sacd_dst_mandatory_mch") return false;
  return id.starts_with("dsf.") || id.starts_with("dff.") || id.starts_with("em.") || id.starts_with("id3.");
}

// Bytes that do not start with the ID3 mark count as no tag, so later code can take a set value as
// a real tag.
std::optional<Bytes> tag_bytes(Bytes bytes) {
  if (bytes.size() < 3 || std::memcmp(bytes.data(), "ID3", 3) != 0) return std::nullopt;
  return bytes;
}

// The comparison reads four bytes, so the id passed in must have at least four characters,
// trailing blank included, as in "ID3 ".
std::size_t top_level_count(const DffFile& f, std::string_view id) {
  return static_cast<std::size_t>(std::ranges::count_if(
      f.chunks, [&](const auto& c) { return std::memcmp(c.id.data(), id.data(), 4) == 0; }));
}

// Reads through an 8 KiB buffer; every failure ends the probe without a mark.
class ProbeReader {
 public:
  // A failed open leaves the pointer null; ok() must be asked before any read or skip, which hand
  // that pointer straight to the C library.
  explicit ProbeReader(const fs::path& path) : file_(std::fopen(path.c_str(), "rb"), &std::fclose) {
    if (file_) std::setvbuf(file_.get(), nullptr, _IOFBF, 8192);
  }
  bool ok() const { return file_ != nullptr; }
  bool read(void* out, std::size_t n) { return std::fread(out, 1, n, file_.get()) == n; }
  // Moves forward from the current position. The bound keeps the cast to long from turning
  // negative. Seeking past the end of a file succeeds, so a truncated file shows up at the next
  // read instead.
  bool skip(std::uint64_t n) {
    if (n > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) return false;
    return std::fseek(file_.get(), static_cast<long>(n), SEEK_CUR) == 0;
  }
  // A chunk header is twelve bytes: a four-byte id, then the size as a big-endian 64-bit number
  // that does not count the header itself.
  std::optional<std::pair<std::array<char, 4>, std::uint64_t>> header() {
    std::uint8_t b[12];
    if (!read(b, 12)) return std::nullopt;
    std::array<char, 4> id{};
    std::memcpy(id.data(), b, 4);
    std::uint64_t size = 0;
    for (int i = 4; i < 12; ++i) size = (size << 8) | b[i];
    return std::pair{id, size};
  }

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

bool is(const std::array<char, 4>& id, std::string_view four) { return std::memcmp(id.data(), four.data(), 4) == 0; }
// Chunk bodies are padded to an even length, so 7 becomes 8. The largest value is odd and would
// wrap to 0, so it is left alone and the skip then refuses it.
std::uint64_t even(std::uint64_t n) { return n == std::numeric_limits<std::uint64_t>::max() ? n : n + (n & 1); }

// Whether the file carries a mark only an Edited Master has: an EMID in its
// DIIN, or an ABSS or LSCO in its PROP.
bool probe_edit_master_marks(const fs::path& path) {
  ProbeReader r(path);
  if (!r.ok()) return false;
  std::uint8_t head[16];
  // The 16 bytes are the FRM8 id, its eight-byte size and the form type, which sits at offset 12;
  // reading them leaves the file at the first inner chunk.
  if (!r.read(head, 16) || std::memcmp(head, "FRM8", 4) != 0 || std::memcmp(head + 12, "DSD ", 4) != 0) return false;
  // Each pass consumes at least one header, so the loop ends at the latest when the file runs out,
  // and that means no mark was found.
  for (;;) {
    const auto h = r.header();
    if (!h) return false;
    const auto& [id, size] = *h;
    const bool prop = is(id, "PROP");
    if (!prop && !is(id, "DIIN")) {
      if (!r.skip(even(size))) return false;
      continue;
    }
    std::uint64_t left = size;
    if (prop) {
      // The body of PROP opens with a four-byte type before its inner chunks; DIIN has none, so
      // its headers start at once.
      char type[4];
      if (left < 4 || !r.read(type, 4)) return false;
      left -= 4;
    }
    while (left >= 12) {
      const auto sub = r.header();
      if (!sub) return false;
      left -= 12;
      const auto& [sid, ssize] = *sub;
      // An empty EMID does not count, which matches the test for a master in examine().
      if (!prop && is(sid, "EMID") && ssize != 0) return true;
      if (prop && (is(sid, "ABSS") || is(sid, "LSCO"))) return true;
      const std::uint64_t body = even(ssize);
      // An inner chunk that claims more than its parent has left means the sizes cannot be
      // followed, so the probe gives up.
      if (body > left) return false;
      if (!r.skip(body)) return false;
      left -= body;
    }
    // Steps over a tail too short for a header, plus the parent's pad byte. With a size of 31 and
    // one inner chunk of 12 + 14 bytes, 5 are left and 6 are skipped, 32 in all.
    if (!r.skip(left + (size & 1))) return false;
  }
}

// One file as the checks see it: the record read, its tag bytes and its facts.
struct Examined {
  std::optional<DsfFile> dsf;
  std::optional<DffFile> dff;
  std::optional<EditMaster> em;
  std::optional<Bytes> tag;
  render::FileFacts facts;
  std::vector<render::TrackFacts> tracks;
};

// A count that does not fit a byte becomes 0 rather than wrapping: 256 and 258 both give 0.
std::uint8_t channel_byte(std::uint64_t n) { return n < 256 ? static_cast<std::uint8_t>(n) : 0; }

// Without a window the track is left untouched. A null marks pointer means there are no index
// marks to add, and with_start is off where the track stands for a whole file.
void window_facts(render::TrackFacts& t, const std::optional<container::markers::TrackWindow>& w,
                  const std::vector<std::uint32_t>* marks, bool with_start) {
  if (!w) return;
  t.length = w->length;
  t.pause = w->gap;
  if (with_start) t.start = w->start;
  if (marks)
    for (std::uint32_t m : *marks) t.index_marks.push_back(m);
}

// The unreadable sentence's key, or the file examined.
std::variant<std::string_view, Examined> examine(const fs::path& path, const std::string& name) {
  struct stat st {};
  // lstat does not follow links, so a link is reported as unreadable even when its target is a
  // good file.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string_view("verify.unreadable");
  Examined x;
  if (dsd_extension(name) == "dsf") {
    auto f = DsfFile::open(path);
    if (!f) return std::string_view("verify.unreadable");
    x.tag = tag_bytes(f->tag_bytes);
    const std::span<const std::uint8_t> head(f->head);
    // The channel count is four bytes at offset 52, which needs a head of 56 bytes; the sample
    // count below ends at byte 72, hence its own length test.
    x.facts.channels = head.size() >= 56 ? channel_byte(sacd_core::detail::le32(head, 52)) : 0;
    if (head.size() > 71) {
      const std::uint32_t rate = sacd_core::detail::le32(head, 56);
      const std::uint64_t samples = sacd_core::detail::le64(head, 64);
      if (rate != 0) {
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        // The duration is in 75ths of a second: 28224000 samples at a rate of 2822400 give 750,
        // ten seconds. The product is capped before it can overflow.
        const std::uint64_t product = samples > kMax / 75 ? kMax : samples * 75;
        x.facts.duration = product / rate;
      }
    }
    // The record is moved out here, so everything taken from its head and tag has to be read above
    // this line.
    x.dsf = std::move(*f);
    if (x.tag)
      if (auto tags = container::id3v2_read::parse_id3v2(*x.tag)) {
        render::TrackFacts t;
        if (x.facts.duration != 0) t.length = x.facts.duration;
        t.tags = std::move(*tags);
        x.tracks.push_back(std::move(t));
      }
    return x;
  }
  auto em = container::edit_master_read::read_edit_master(path);
  // A file that reads as an Edited Master is treated as one when it has at least one of the marks;
  // otherwise it is handled below as a plain DFF.
  const bool master = em && (em->abss_samples || em->lsco || (em->has_emid && !em->emid.empty()));
  // The reader failed but the marks are there, so the file is reported as a broken master instead
  // of being judged as a plain DFF.
  if (!em && probe_edit_master_marks(path)) return std::string_view("verify.em_unreadable");
  auto f = DffFile::open(path);
  if (!f) return std::string_view("verify.unreadable");
  if (master) {
    // For a master the tag is taken when there is exactly one top-level ID3 chunk; with two it
    // would be unclear which one to judge.
    if (top_level_count(*f, "ID3 ") == 1)
      if (auto t = DffFile::read_id3(f->chunks, path)) x.tag = tag_bytes(std::move(*t));
    x.facts.edit_master = true;
    x.facts.has_markers = true;
    x.facts.channels = em->channel_count;
    x.facts.dst = em->dst;
    x.facts.duration = em->frames;
    const auto windows = container::markers::markers_to_tracks(em->markers, em->frames);
    const auto marks = windows ? container::markers::index_marks_per_track(em->markers, *windows)
                               : container::markers::IndexMarks{};
    // The tags set the number of tracks. A track past the last window, or any track when the
    // markers give no windows, keeps its tags and has no times.
    for (std::size_t i = 0; i < em->tags.size(); ++i) {
      render::TrackFacts t;
      t.tags = em->tags[i];
      if (windows && i < windows->size()) window_facts(t, (*windows)[i], i < marks.per_track.size() ? &marks.per_track[i] : nullptr, true);
      x.tracks.push_back(std::move(t));
    }
    // Last use of em: its tags, markers and frame count are read above, before the move.
    x.em = std::move(*em);
    // The master is a DSDIFF file too: the container checks judge its chunks.
    x.dff = std::move(*f);
    return x;
  }
  if (auto t = DffFile::read_id3(f->chunks, path)) x.tag = tag_bytes(std::move(*t));
  x.facts.has_markers = true;
  // If the probe fails the audio facts keep their defaults, and the file is still checked and
  // reported.
  if (auto probe = container::dff_read::dff_probe(path)) {
    x.facts.channels = channel_byte(probe->channels.size());
    x.facts.dst = probe->dst;
    x.facts.duration = probe->frames;
  }
  if (x.tag)
    if (auto tags = container::id3v2_read::parse_id3v2(*x.tag)) {
      render::TrackFacts t;
      t.tags = std::move(*tags);
      // The marker functions are given a 32-bit frame count, so a longer duration is capped
      // instead of wrapping to a small one.
      const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(x.facts.duration, 4294967295U));
      std::vector<container::markers::Marker> ms;
      if (auto set = container::diin_read::dff_track_markers(path); set && *set) ms = (*set)->markers;
      const auto windows = container::markers::markers_to_tracks(ms, frames);
      // The file has one tag and so one track, which takes the first window. Without windows its
      // length falls back to the full duration, if that is known.
      if (windows && !windows->empty()) {
        const auto marks = container::markers::index_marks_per_track(ms, *windows);
        window_facts(t, windows->front(), marks.per_track.empty() ? nullptr : &marks.per_track.front(), false);
      } else if (x.facts.duration != 0) {
        t.length = x.facts.duration;
      }
      x.tracks.push_back(std::move(t));
    }
  x.dff = std::move(*f);
  return x;
}

}  // namespace

bool is_dsd_file_name(std::string_view name) { return !dsd_extension(name).empty(); }

VerifySummary verify_extracted_report(const fs::path& image, std::span<const fs::path> folders) {
  VerifySummary out;
  auto disc = sacd_core::read::import_iso(image);
  if (!disc) {
    out.obstacles.push_back(ImageNotOpened{disc.error()});
    return out;
  }
  // A file that is not an SACD image imports as one opaque whole; there is
  // nothing to check the files against.
  if (disc->is_not_an_image()) {
    out.obstacles.push_back(ImageNotOpened{sacd_core::error::SacdError::NotSacd{}});
    return out;
  }
  std::vector<fs::path> files;
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      out.obstacles.push_back(FolderUnreadable{folder.string(), ec});
      continue;
    }
    std::vector<fs::path> kept;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path p = it->path();
      if (is_dsd_file_name(p.filename().string())) kept.push_back(p);
    }
    // Directory order is unspecified, so the files are sorted by the bytes of their path; the
    // folders themselves keep the order the caller gave.
    std::ranges::sort(kept, [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    files.insert(files.end(), kept.begin(), kept.end());
  }

  for (const auto& path : files) {
    FileCheck fc;
    const std::string raw_name = path.filename().string();
    if (sacd_core::utf8::is_valid(raw_name)) fc.name = raw_name;
    fc.path = sacd_core::backup::display_text(path);
    auto x = examine(path, raw_name);
    if (const auto* key = std::get_if<std::string_view>(&x)) {
      const std::string sentence = i18n::t(*key);
      fc.problems.push_back(sentence);
      fc.report = sacd::trevane::describe_render::lay_out({sacd::trevane::describe_render::Text{"  * " + sentence}});
      // An unreadable file counts in both totals, so unreadable is a part of with_problems and the
      // two must not be added up.
      ++out.unreadable;
      ++out.with_problems;
      out.files.push_back(std::move(fc));
      continue;
    }
    auto& e = std::get<Examined>(x);
    // These are views into the examined file, not copies; e must stay alive and unmoved while the
    // checks run.
    sacd_core::conformance::registry::ExtractedInputs in;
    if (e.tag) in.id3 = std::span<const std::uint8_t>(*e.tag);
    in.dsf = e.dsf ? &*e.dsf : nullptr;
    in.dff = e.dff ? &*e.dff : nullptr;
    in.edit_master = e.em ? &*e.em : nullptr;
    const sacd_core::conformance::registry::ConformanceCtx ctx(*disc, image, in);
    for (const auto& entry : sacd_core::conformance::registry::REGISTRY) {
      if (!is_extracted_check(entry.id.text())) continue;
      const CheckOutcome o = entry.check(ctx);
      // A check that does not apply leaves no trace in the counts, so passed, problems and
      // undecided need not add up to the number of checks run.
      switch (o.tag) {
        case CheckOutcome::Tag::Pass: ++fc.passed; break;
        case CheckOutcome::Tag::Fail: fc.problems.push_back(std::string(entry.id.text()) + ": " + o.text); break;
        case CheckOutcome::Tag::NotApplicable: break;
        case CheckOutcome::Tag::Undecidable:
        case CheckOutcome::Tag::IoUnavailable: ++fc.undecided; break;
      }
    }
    // The counts have to be copied in before rendering, because the report is laid out from the
    // facts.
    e.facts.passed = fc.passed;
    e.facts.undecided = fc.undecided;
    fc.report = render::render_file(fc.problems, e.facts, e.tracks);
    if (!fc.problems.empty()) ++out.with_problems;
    out.files.push_back(std::move(fc));
  }
  return out;
}

// The obstacles are not written here; a caller that wants to show them has to read them from the
// summary.
nlohmann::ordered_json VerifySummary::to_json() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& f : files) {
    nlohmann::ordered_json j;
    j["name"] = f.name;
    j["path"] = f.path;
    j["passed"] = f.passed;
    j["problems"] = f.problems;
    j["undecided"] = f.undecided;
    j["report"] = sacd::trevane::describe_render::report_json(f.report);
    list.push_back(std::move(j));
  }
  nlohmann::ordered_json out;
  out["files"] = std::move(list);
  out["withProblems"] = with_problems;
  out["unreadable"] = unreadable;
  return out;
}

namespace nested_audio_folders {

namespace {
// What one listing of a folder shows: whether it directly holds a .dsf or
// .dff file, and the folders in it (links to folders are neither). A failed
// step of the listing ends it with what was seen so far.
struct Listing {
  bool holds = false;
  std::vector<fs::path> folders;
};

Listing list(const fs::path& folder) {
  Listing out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code st_ec;
    const auto st = it->symlink_status(st_ec);
    // The status is that of the entry itself, not of a link's target, so links to folders are not
    // entered and cannot lead the walk in a circle.
    if (!st_ec && fs::is_directory(st)) {
      out.folders.push_back(it->path());
    } else if (!st_ec && fs::is_symlink(st) && it->is_directory(st_ec)) {
      continue;
    } else if (is_dsd_file_name(it->path().filename().string())) {
      out.holds = true;
    }
  }
  return out;
}

// The folders of `listing`, each listed once, at `depth`.
void descend(const Listing& listing, std::size_t depth, std::vector<fs::path>& found) {
  for (const auto& sub : listing.folders) {
    const Listing inner = list(sub);
    if (inner.holds) found.push_back(sub);
    if (depth < 20) descend(inner, depth + 1, found);
  }
}
}  // namespace

bool holds_dsd_files(const fs::path& folder) { return list(folder).holds; }

// The starting folder itself is never added; holds_dsd_files answers for it. A starting depth
// above 20 finds nothing.
void walk(const fs::path& folder, std::size_t depth, std::vector<fs::path>& found) {
  if (depth > 20) return;
  descend(list(folder), depth, found);
}

}  // namespace nested_audio_folders

}  // namespace orvisk::verify_report
