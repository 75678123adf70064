// disc-doc: writes the image map of an image to standard output or a file,
// and its counts as one JSON line on request. Always English.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk_cli/cli.hpp"
#include "sacd_core/doc/disc_doc.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/text/terminal_safe.hpp"
#include "sacd_desktop/unique_suffix.hpp"

namespace orvisk_cli::commands::disc_doc {

namespace {

namespace doc = sacd_core::disc_doc;
using doc::args::DocArgError;
using sacd_core::error::SacdError;

// The command line as parse leaves it: image is set, out is unset when the map goes to standard
// output, and json asks for the counts line in either case.
struct Parsed {
  std::string image;
  std::optional<std::string> out;
  // After parse, from and to are either both set or both unset, and from is not above to.
  doc::DocArgs args;
  bool json = false;
};

// An unsigned decimal number with an optional leading "+", in 64 bits.
std::optional<std::uint64_t> sector_number(std::string_view v) {
  // from_chars accepts no plus sign, so one is stripped here: "+12" gives 12, while "++12" still
  // fails on the second sign.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  // Catches both an empty word and a lone "+".
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The end check refuses trailing characters, so "12x" is no number although from_chars reads 12
  // from it; ec covers a missing digit, a minus sign and a value above 64 bits.
  if (ec != std::errc{} || end != v.data() + v.size()) return std::nullopt;
  return n;
}

// Walks the words once, in any order of flags and image, and stops at the first word it can't
// accept. Checks that need the whole line, such as a missing image or a half-given range, wait
// until the loop is done.
std::expected<Parsed, DocArgError> parse(const Args& words) {
  Parsed p;
  std::optional<std::string> image;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--json") {
      p.json = true;
      continue;
    }
    if (w == "--out" || w == "--from" || w == "--to") {
      // A following word that starts with "--" counts as the next flag, so the value is missing. A
      // single dash gets through: "--from -1" is reported as not a number, and "--out -x" names a
      // file.
      if (i + 1 >= words.size() || words[i + 1].starts_with("--")) return std::unexpected(DocArgError{DocArgError::MissingValue{w}});
      const std::string& v = words[++i];
      if (v.empty()) return std::unexpected(DocArgError{DocArgError::EmptyValue{w}});
      if (w == "--out") {
        if (p.out) return std::unexpected(DocArgError{DocArgError::GivenTwice{w}});
        p.out = v;
        continue;
      }
      const auto n = sector_number(v);
      if (!n) return std::unexpected(DocArgError{DocArgError::NotANumber{w, v}});
      // The reference lets --from and --to share the check for a second use and the assignment;
      // the number itself has been checked by then, so a bad repeated value is reported as not a
      // number.
      auto& slot = w == "--from" ? p.args.from : p.args.to;
      if (slot) return std::unexpected(DocArgError{DocArgError::GivenTwice{w}});
      slot = *n;
      continue;
    }
    if (w.starts_with("-")) return std::unexpected(DocArgError{DocArgError::UnknownFlag{w}});
    if (image) return std::unexpected(DocArgError{DocArgError::ExtraArgument{w}});
    image = w;
  }
  if (!image) return std::unexpected(DocArgError{DocArgError::NoImage{}});
  if (p.args.from.has_value() != p.args.to.has_value()) return std::unexpected(DocArgError{DocArgError::RangeOneEnd{}});
  // Equal ends pass: 5 to 5 is accepted, 6 to 5 is refused.
  if (p.args.from && *p.args.from > *p.args.to) {
    return std::unexpected(DocArgError{DocArgError::RangeReversed{*p.args.from, *p.args.to}});
  }
  p.image = *image;
  p.args.lang = doc::Lang::En;
  return p;
}

// Goes through SacdError so that a system error reads the same here as in the messages refused
// prints.
std::string sentence(const std::error_code& ec) {
  return orvisk::diag_render::render_error(SacdError::from_error_code(ec));
}

// Wraps a system error as a refusal, so a failed close or publish ends through refused like a
// failed write. When the conversion yields no Io error, the code and message are kept under
// Kind::Other, and refused can still compare the code with EPIPE.
doc::DocRefusal io_refusal(const std::error_code& ec) {
  const SacdError e = SacdError::from_error_code(ec);
  const auto* io = e.get_if<SacdError::Io>();
  return {doc::DocRefusal::Io{io != nullptr ? *io : SacdError::Io{SacdError::Io::Kind::Other, ec.value(), ec.message()}}};
}

// Prints why the image is not mapped and ends the command. `name` is what a
// failed read or write concerns: the image, the --out file or standard output.
[[noreturn]] void refused(const doc::DocRefusal& r, const std::string& name) {
  if (std::holds_alternative<doc::DocRefusal::Image2064>(r.value)) {
    err_line(
        "This image has 2064-byte sectors (a master for a pressing plant). The map does not describe it: addresses "
        "in it are counted differently. Use the 2048-byte variant.");
    // Exit code 2 stands for a request the map can't serve; a failed read or write ends with 1
    // below.
    exit_with(2);
  }
  if (const auto* range = std::get_if<doc::DocRefusal::RangeOutsideAudio>(&r.value)) {
    err_line(doc::text::refuse_range_outside_audio(range->from, range->to, range->spans));
    exit_with(2);
  }
  // std::get throws on any other alternative, so a new kind of refusal needs its own branch above
  // this line.
  const auto& io = std::get<doc::DocRefusal::Io>(r.value).error;
  // A reader that closed its end of a pipe stopped on purpose.
  if (io.code != EPIPE) err_line(fmt::format("disc-doc: {}: {}", name, orvisk::diag_render::render_error(io)));
  exit_with(1);
}

// Names the path as the user typed it, not the resolved target or the temporary file, and ends
// with 2, unlike a write that fails later.
[[noreturn]] void cannot_create(const std::string& out, const std::error_code& ec) {
  err_line(fmt::format("disc-doc: {}: {}", out, sentence(ec)));
  exit_with(2);
}

// A sink over a file written through the io layer; the first error is kept
// and reported again at the flush.
class FileSink final : public doc::DocSink {
 public:
  // Text is collected in an 8192-byte buffer, so a failing write may first show in a later call or
  // at the flush. The sink works on the caller's file, which must outlive it.
  explicit FileSink(sacd_core::io::File& file) : buffer_(file, 8192) {}
  std::error_code write(std::string_view t) override {
    // After the first error nothing more reaches the file, and the same error is returned to each
    // later call.
    if (!error_) {
      auto r = buffer_.write(std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
      if (!r) error_ = r.error();
    }
    return error_;
  }
  std::error_code flush() override {
    if (!error_) {
      if (auto r = buffer_.flush(); !r) error_ = r.error();
    }
    return error_;
  }
  // Tells write_to_file whose failure it was: if the sink failed, the message names the --out
  // file, otherwise the image.
  bool failed() const { return static_cast<bool>(error_); }

 private:
  sacd_core::io::BufferedFile buffer_;
  std::error_code error_;
};

// Standard output through the terminal-safe filter; a failure is also the
// program's output failure, which this command reports itself.
class TerminalSink final : public doc::DocSink {
 public:
  explicit TerminalSink(std::FILE* out) : writer_(out) {}
  std::error_code write(std::string_view t) override {
    if (!error_) note(writer_.write_all(t));
    return error_;
  }
  std::error_code flush() override {
    if (!error_) note(writer_.flush());
    return error_;
  }
  bool failed() const { return static_cast<bool>(error_); }

 private:
  // Called only while error_ is still unset, so assigning it can't overwrite an earlier failure.
  void note(std::error_code e) {
    error_ = e;
    if (!e) return;
    Streams& s = streams();
    // An output error recorded earlier keeps its place; the reported mark is set either way,
    // because refused prints the message.
    if (s.out_error == 0) s.out_error = e.value();
    s.out_error_reported = true;
  }

  sacd_core::text::TerminalSafeWriter writer_;
  std::error_code error_;
};

std::string json_line(const doc::DocCounts& c) {
  // The minor number is padded to two digits, so 1 and 2 give "1.02" in quotes; a missing version
  // becomes a bare null.
  const std::string version =
      c.spec_version ? fmt::format("\"{}.{:02}\"", c.spec_version->first, c.spec_version->second) : "null";
  return fmt::format(
      "{{\"spec_version\":{},\"blocks_described\":{},\"sectors_described\":{},\"not_parsed_bytes\":{},"
      "\"reserved_bytes\":{},\"refusals\":{},\"fs_head_sectors\":{},\"fs_head_unnamed\":{},\"fs_tail_sectors\":{},"
      "\"fs_tail_unnamed\":{},\"fs_parsed\":{},\"fs_not_parsed\":{},\"fs_not_parsed_bytes\":{},"
      "\"fs_reserved_bytes\":{},\"zero_sectors\":{},\"audio_sectors\":{},\"audio_detailed\":{},"
      "\"unassigned_sectors\":{},\"total_sectors\":{},\"balance_sum\":{},\"balances\":{}}}",
      version, c.blocks_described, c.sectors_described, c.not_parsed_bytes, c.reserved_bytes, c.refusals,
      c.fs_head_sectors, c.fs_head_unnamed, c.fs_tail_sectors, c.fs_tail_unnamed, c.fs_parsed, c.fs_not_parsed,
      c.fs_not_parsed_bytes, c.fs_reserved_bytes, c.zero_sectors, c.audio_sectors, c.audio_detailed,
      c.unassigned_sectors, c.total_sectors, c.balance_sum, c.balance_sum == c.total_sectors ? "true" : "false");
}

// Whether --out names the image itself, through any link or spelling.
bool names_the_image(const std::string& out, const std::string& image) {
  // stat follows links, and device plus inode identify a file whatever its path. If either path
  // can't be examined the answer is no, which is what a not yet existing --out file needs.
  struct stat o {}, i {};
  return ::stat(out.c_str(), &o) == 0 && ::stat(image.c_str(), &i) == 0 && o.st_dev == i.st_dev &&
         o.st_ino == i.st_ino;
}

// Writes the map into --out. A new or regular file is replaced atomically
// through a temporary file beside the link-resolved target, keeping its
// mode; a device or FIFO (/dev/null) is written in place.
doc::DocCounts write_to_file(const Parsed& p, const sacd_core::read::Disc& disc) {
  const std::string& out = *p.out;
  std::error_code ec;
  // Resolving links first makes the final replacement hit the file a link points to and leaves the
  // link in place. The weak form also accepts a path whose last parts don't exist yet.
  std::filesystem::path target = std::filesystem::weakly_canonical(out, ec);
  if (ec) target = out;
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    // Opened without O_CREAT or O_TRUNC: the device or FIFO is already there and is written as it
    // stands.
    sacd_core::io::File file(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (!file.is_open()) cannot_create(out, std::error_code(errno, std::generic_category()));
    FileSink sink(file);
    auto counts = doc::write_disc_doc(p.image, disc, p.args, sink);
    if (!counts) refused(counts.error(), sink.failed() ? out : p.image);
    // Closing can still report a write error, so its result decides whether the map counts as
    // written.
    if (auto closed = file.close(); !closed) refused(io_refusal(closed.error()), out);
    return *counts;
  }
  // What is left here is a directory, a socket or a block device, none of which may be replaced by
  // a regular file.
  if (exists && !S_ISREG(st.st_mode)) {
    cannot_create(out, std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory
                                                                : std::errc::invalid_argument));
  }
  // The temporary file sits in the target's own directory, since an atomic replacement works only
  // within one file system.
  std::filesystem::path temp = target;
  temp += ".";
  temp += sacd_desktop::unique_suffix();
  temp += ".tmp";
  auto file = sacd_core::io::create_exclusive(temp, 0666);
  if (!file) cannot_create(out, file.error());
  // From here on the temporary file is ours: every failure removes it.
  if (exists && ::fchmod(file->fd(), st.st_mode & 07777) != 0) {
    // errno is saved before the close and the removal, either of which could change it.
    const std::error_code failed(errno, std::generic_category());
    (void)file->close();
    sacd_core::io::remove_quietly(temp);
    cannot_create(out, failed);
  }
  FileSink sink(*file);
  auto counts = doc::write_disc_doc(p.image, disc, p.args, sink);
  if (!counts) {
    (void)file->close();
    // Removal comes before refused, which does not return.
    sacd_core::io::remove_quietly(temp);
    refused(counts.error(), sink.failed() ? out : p.image);
  }
  if (auto published = sacd_core::io::publish(*file, temp, target); !published) {
    refused(io_refusal(published.error()), out);
  }
  return *counts;
}

}  // namespace

// Checks run from cheap to costly, and the refusals known before mapping come before
// write_to_file, so a refused request leaves an existing --out file untouched.
void run(const Args& args) {
  auto parsed = parse(args);
  if (!parsed) {
    err_line(parsed.error().text());
    exit_with(2);
  }
  const Parsed& p = *parsed;
  // Before anything is read or created: --out must not be the image.
  if (p.out && names_the_image(*p.out, p.image)) {
    err_line("disc-doc: --out names the image being mapped - give another file");
    exit_with(2);
  }
  auto disc = sacd_core::read::import_iso(p.image);
  if (!disc) {
    err_line(orvisk::diag_render::render_error(disc.error()));
    exit_with(1);
  }
  if (auto r = doc::refusal_before_map(p.image, *disc, p.args)) refused(*r, p.image);

  doc::DocCounts counts;
  if (p.out) {
    counts = write_to_file(p, *disc);
  } else if (p.json) {
    // The map is still produced in full, because the counts come from writing it; its text is
    // dropped so that standard output carries only the JSON line.
    doc::NullSink sink;
    auto got = doc::write_disc_doc(p.image, *disc, p.args, sink);
    if (!got) refused(got.error(), p.image);
    counts = *got;
  } else {
    TerminalSink sink(streams().out);
    auto got = doc::write_disc_doc(p.image, *disc, p.args, sink);
    if (!got) refused(got.error(), sink.failed() ? std::string("standard output") : p.image);
    counts = *got;
  }
  // With --out and --json together, the map is in the file and the counts go to standard output.
  if (p.json) out_line(json_line(counts));
}

}  // namespace orvisk_cli::commands::disc_doc
