// Assembly of a new image: kit discs come back byte for byte, drifted mirrors
// come back synchronised, and no failure, refusal or kill harms the source,
// the destination or anything else lying beside it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <regex>

#include "kit/bridge.hpp"
#include "kit/files.hpp"
#include "kit/oracle.hpp"
#include "layout_support.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/layout/assemble.hpp"
#include "sacd_core/layout/members.hpp"
#include "sacd_core/layout/mirrors.hpp"
#include "sacd_core/layout/validate.hpp"

namespace assemble_test {

namespace {

using namespace layout_test;
namespace fs = std::filesystem;
namespace layout = sacd_core::layout;
namespace io = sacd_core::io;
using read::BytesRegion;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;
using sacd_core::error::SacdError;

constexpr std::uint64_t S = kit::kSector;
constexpr std::uint64_t MiB = 1 << 20;

// The tool prints 64 hex digits before the file name, and only those are kept. A failed run is
// recorded as a test failure here, since a function that returns a value cannot use ASSERT.
std::string sha256(const fs::path& p) {
  const auto r = kit::run_command("sha256sum " + kit::shell_quote(p.string()));
  EXPECT_EQ(r.exit_code, 0);
  return r.output.substr(0, 64);
}

// Gives success and failure alike as text, so that a comparison with "ok" prints the reason when
// it fails. I/O errors yield their bare message, which lets tests compare the exact wording.
std::string io_text(const std::expected<void, SacdError>& r) {
  if (r) return "ok";
  if (const auto* io = r.error().get_if<SacdError::Io>()) return io->message;
  return r.error().display();
}

// The kit variants every round trip covers.
std::vector<std::pair<std::string, kit::DiscSpec>> variants() {
  // Each variant carries a name for the trace output. A bridge that cannot be added is recorded as
  // a failure in whichever test calls this.
  std::vector<std::pair<std::string, kit::DiscSpec>> v;
  kit::DiscSpec one;
  v.emplace_back("one area", one);
  v.emplace_back("two areas, lists, pads and a tail", kit::sample_disc());
  kit::DiscSpec lists = kit::sample_disc();
  lists.stereo->extra_lists = {{kit::PointerList::WebLink, 2}};
  lists.multichannel->pad_sectors = 5;
  lists.multichannel->post_audio_sectors = 3;
  lists.zero_tail_sectors = 3;
  v.emplace_back("web link list, post-audio gap, zero tail", lists);
  kit::DiscSpec bridge = kit::sample_disc();
  bridge.tail_sectors = 0;
  EXPECT_TRUE(kit::add_bridge(bridge).has_value());
  v.emplace_back("bridge", bridge);
  return v;
}

TEST(Assemble, KitVariantsRoundTripByteForByte) {
  for (const auto& [name, spec] : variants()) {
    SCOPED_TRACE(name);
    kit::TempDir dir;
    const read::Disc disc = import_kit(spec, dir);
    const auto img = layout::compile_layout(disc);
    // Checked before writing, so a bad layout is reported as such and not as a byte difference
    // later on.
    EXPECT_TRUE(layout::validate_layout(img.regions).empty());
    const auto before = sha256(dir / "src.iso");
    ASSERT_EQ(io_text(layout::assemble_leaving_no_partial(img, dir / "out.iso")), "ok");
    // cmp exits with 0 only if the files are equal in content and in length.
    EXPECT_EQ(kit::run_command("cmp " + kit::shell_quote((dir / "src.iso").string()) + " " +
                               kit::shell_quote((dir / "out.iso").string()))
                  .exit_code,
              0);
    EXPECT_EQ(sha256(dir / "src.iso"), before);
    EXPECT_FALSE(fs::exists(dir / "out.iso.partial"));
  }
}

// A range that runs past the end comes back shorter, and a start past the end throws, so callers
// compare the image size first.
std::string sectors(const std::string& image, std::uint64_t lsn, std::uint64_t n = 1) {
  return image.substr(lsn * S, n * S);
}

TEST(Assemble, DriftedMirrorsComeBackSynchronised) {
  kit::TempDir dir;
  kit::Image img = kit::build(kit::sample_disc());
  const auto& a0 = img.layout.areas[0];
  // The master sectors at 510 to 519 are repeated at 520 and 530. These patches touch only the
  // copies at 520, leaving the originals and the third set intact.
  kit::patch(img.bytes, 520 * S + 64, "X");   // Master TOC copy
  kit::patch(img.bytes, 521 * S + 70, "Y");   // Master Text mirror, channel 0
  kit::patch(img.bytes, 529 * S + 100, "Z");  // Manufacturer sector
  // TOC-2 of the stereo area: its index list pointer, and a letter of its track text.
  kit::patch(img.bytes, a0.toc2 * S + 130, kit::be16(0));
  // Taken after the patches above but before the letter below is changed. That does no harm, as
  // the comparisons at the end use only ranges that no patch touches.
  const std::string all(img.bytes.begin(), img.bytes.end());
  // The search starts at TOC-2, because the same title stands earlier in TOC-1 and must stay as it
  // is.
  const auto text_at = all.find("Overture", a0.toc2 * S);
  ASSERT_NE(text_at, std::string::npos);
  kit::patch(img.bytes, text_at, "o");
  read::Disc disc = import_bytes(img.bytes, dir / "src.iso");

  const auto findings = layout::validate_layout(layout::compile_layout(disc).regions);
  // Both phrases must occur in the same finding, so the right kind of issue at the wrong sector
  // does not count.
  auto has = [&](std::string_view phrase, std::string_view also) {
    for (const auto& f : findings)
      if (f.text.find(phrase) != std::string::npos && f.text.find(also) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has(layout::kMasterTocCopyAtLsn, "520"));
  EXPECT_TRUE(has(layout::kMasterTextChannel, "521"));
  EXPECT_TRUE(has(layout::kToc2MustMatchToc1, "TrackText area 0"));
  // Only the first area was made to drift; the second shows that the check does not report a
  // matching pair.
  EXPECT_TRUE(sacd_core::authoring::toc_a_pair_differs(disc.areas[0]));
  EXPECT_FALSE(sacd_core::authoring::toc_a_pair_differs(disc.areas[1]));

  const auto before = sha256(dir / "src.iso");
  ASSERT_TRUE(sacd_core::authoring::sync_mirror_sequence(disc));
  for (const auto& area : disc.areas) EXPECT_FALSE(sacd_core::authoring::toc_a_pair_differs(area));
  const auto out = layout::compile_layout(disc);
  // Comparing with an empty list, rather than asking whether it is empty, makes a failure print
  // the findings.
  EXPECT_EQ(layout::validate_layout(out.regions), std::vector<layout::LayoutIssue>{});
  ASSERT_EQ(io_text(layout::assemble_leaving_no_partial(out, dir / "out.iso")), "ok");
  EXPECT_EQ(sha256(dir / "src.iso"), before);

  const std::string image = kit::read_file(dir / "out.iso");
  ASSERT_EQ(image.size(), img.bytes.size());
  // Offset 0 is the Master TOC, 1 to 8 are the text channels and 9 is the Manufacturer sector; the
  // copies lie 10 and 20 sectors further on. For c = 9 that compares 519 with 529 and 539.
  for (std::uint64_t c = 0; c < 10; ++c) {  // 510, 511+c, 519 and their copies
    SCOPED_TRACE(c);
    EXPECT_EQ(sectors(image, 510 + c), sectors(image, 520 + c));
    EXPECT_EQ(sectors(image, 510 + c), sectors(image, 530 + c));
  }
  for (const auto& a : img.layout.areas) EXPECT_EQ(sectors(image, a.toc1, a.block.sectors), sectors(image, a.toc2, a.block.sectors));
  // Everything else is as it was.
  EXPECT_EQ(image.substr(0, 510 * S), all.substr(0, 510 * S));
  // Covers TOC-1 and all that lies between it and TOC-2. Together with the equality above, it
  // shows that TOC-1 was copied over TOC-2 and not the other way round.
  EXPECT_EQ(image.substr(a0.toc1 * S, (a0.toc2 - a0.toc1) * S), all.substr(a0.toc1 * S, (a0.toc2 - a0.toc1) * S));
}

// A source of 3 MiB of counted bytes and its image of one opaque region.
struct Small {
  // Declared before src, whose initialiser uses it; members are initialised in the order of their
  // declaration.
  kit::TempDir dir;
  fs::path src = dir / "src.iso";
  layout::DiscImage image;
  std::string src_hash;
  explicit Small(std::uint64_t len = 3 * MiB) {
    kit::Bytes b(len);
    // The second term shifts the pattern by one for each 4096-byte block: byte 0 is 0 and byte
    // 4096 is 1. Neighbouring blocks therefore differ, and a block written in its neighbour's
    // place changes the hash.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
    kit::save(b, src);
    image = {src, {OpaqueRegion{OpaqueKind::Whole, 0, len}}};
    // Hashed before any assembly runs, so later comparisons show whether the source was altered.
    src_hash = sha256(src);
  }
};

TEST(Assemble, ProgressPerMiBEndsAtTheTotal) {
  Small s;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  ASSERT_EQ(io_text(layout::assemble_leaving_no_partial_with_progress(
                s.image, s.dir / "out.iso", [&](std::uint64_t w, std::uint64_t t) { seen.emplace_back(w, t); })),
            "ok");
  // One report follows each MiB written, with no report at 0 and none repeated at the end.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{MiB, 3 * MiB}, {2 * MiB, 3 * MiB},
                                                                          {3 * MiB, 3 * MiB}}));
  EXPECT_EQ(sha256(s.dir / "out.iso"), s.src_hash);
}

TEST(Assemble, RefusesToOverwriteItsSource) {
  Small s;
  // The folder has to exist for the path through "sub/.." to resolve.
  fs::create_directory(s.dir / "sub");
  fs::create_symlink(s.src, s.dir / "link.iso");
  const std::string same = "assemble: source and dest refer to the same file - refusing to truncate the input";
  // Four ways to name one file: its own path, a detour through a subfolder, a relative path and a
  // symbolic link. Comparing path text would miss the last three.
  for (const fs::path& dest : {s.src, s.dir / "sub" / ".." / "src.iso", fs::relative(s.src), s.dir / "link.iso"}) {
    SCOPED_TRACE(dest);
    EXPECT_EQ(io_text(layout::assemble_leaving_no_partial(s.image, dest)), same);
  }
  // The scratch name of "src" is the source itself.
  Small p;
  // Writing x.iso goes through x.iso.partial, so a source of that name would be destroyed although
  // the destination itself is a different file.
  const fs::path partial_src = p.dir / "x.iso.partial";
  fs::rename(p.src, partial_src);
  p.image.source_path = partial_src;
  EXPECT_EQ(io_text(layout::assemble_leaving_no_partial(p.image, p.dir / "x.iso")),
            "assemble: source and dest's \".partial\" scratch file refer to the same file - refusing to truncate the "
            "input");
  EXPECT_EQ(sha256(partial_src), p.src_hash);
  EXPECT_FALSE(fs::exists(p.dir / "x.iso"));
  EXPECT_EQ(sha256(s.src), s.src_hash);
  // The link must still be a link, not a regular file renamed over it.
  EXPECT_TRUE(fs::is_symlink(s.dir / "link.iso"));
}

TEST(Assemble, LeavesWhateverHoldsTheScratchNameAlone) {
  Small s;
  const fs::path dest = s.dir / "out.iso";
  const std::string taken = "assemble: scratch file " + (s.dir / "out.iso.partial").string() +
                            " already exists - remove it if an earlier write was interrupted, then try again";
  // An older destination is in place throughout, so each refusal is also shown to leave it alone.
  kit::write_file(dest, "old destination");

  kit::write_file(s.dir / "out.iso.partial", "unrelated");
  EXPECT_EQ(io_text(layout::assemble_leaving_no_partial(s.image, dest)), taken);
  EXPECT_EQ(kit::read_file(s.dir / "out.iso.partial"), "unrelated");

  fs::remove(s.dir / "out.iso.partial");
  kit::write_file(s.dir / "target", "target of a link");
  // Opening the scratch name for writing through this link would overwrite a file that has nothing
  // to do with the assembly.
  fs::create_symlink(s.dir / "target", s.dir / "out.iso.partial");
  EXPECT_EQ(io_text(layout::assemble_leaving_no_partial(s.image, dest)), taken);
  EXPECT_TRUE(fs::is_symlink(s.dir / "out.iso.partial"));
  EXPECT_EQ(kit::read_file(s.dir / "target"), "target of a link");

  fs::remove(s.dir / "out.iso.partial");
  // An existence test that follows links reports a dangling link as absent, and an ordinary create
  // would then make the file it points to. The check on "nowhere" below catches that.
  fs::create_symlink(s.dir / "nowhere", s.dir / "out.iso.partial");  // a dangling link is not followed either
  EXPECT_EQ(io_text(layout::assemble_leaving_no_partial(s.image, dest)), taken);
  EXPECT_FALSE(fs::exists(s.dir / "nowhere"));
  EXPECT_EQ(kit::read_file(dest), "old destination");
  EXPECT_EQ(sha256(s.src), s.src_hash);
}

TEST(Assemble, FailuresLeaveNoScratchAndTheDestinationUntouched) {
  using Step = io::fault::Step;
  struct Case {
    const char* name;
    // Empty for the case whose failure comes from the image itself and needs no injected error.
    std::optional<io::fault::Plan> fault;
    bool past_end;
  };
  // The cases follow the order of a write, from creating the scratch file to renaming it. The
  // half-way fault is set at 1,572,864 bytes, inside the second of the three MiB, when part of the
  // data is already written.
  const std::vector<Case> cases{
      {"opaque region past the source's end", std::nullopt, true},
      {"create", io::fault::Plan{Step::Create, ENOSPC}, false},
      {"half-way through a write", io::fault::Plan{Step::Write, ENOSPC, 3 * MiB / 2}, false},
      {"first write", io::fault::Plan{Step::Write, EIO, 0}, false},
      {"sync", io::fault::Plan{Step::Sync, EIO}, false},
      {"close", io::fault::Plan{Step::Close, EIO}, false},
      {"rename", io::fault::Plan{Step::Rename, EIO}, false},
  };
  for (const auto& c : cases)
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", existing destination" : ", new destination"));
      Small s;
      const fs::path dest = s.dir / "out.iso";
      if (existing) kit::write_file(dest, "old destination");
      // Two sectors starting one sector before the end: bytes 3,143,680 to 3,147,776 of a source
      // of 3,145,728, so the second sector does not exist.
      if (c.past_end) s.image.regions.push_back(OpaqueRegion{OpaqueKind::Tail, 3 * MiB - S, 2 * S});
      std::expected<void, SacdError> r;
      if (c.fault) {
        // The fault is armed only within this block, so the checks afterwards work on an
        // undisturbed file system. That is why r is declared outside it.
        io::fault::Scoped armed(*c.fault);
        r = layout::assemble_leaving_no_partial(s.image, dest);
      } else {
        r = layout::assemble_leaving_no_partial(s.image, dest);
      }
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), SacdError::Kind::Io) << r.error().display();
      const std::vector<std::string> left =
          existing ? std::vector<std::string>{"out.iso", "src.iso"} : std::vector<std::string>{"src.iso"};
      // Comparing the whole folder listing catches a leftover under any name, not just the usual
      // scratch name.
      EXPECT_EQ(kit::list_names(s.dir.path()), left);
      if (existing) {
        EXPECT_EQ(kit::read_file(dest), "old destination");
      }
      EXPECT_EQ(sha256(s.src), s.src_hash);
    }
}

TEST(Assemble, FolderSyncFailureComesAfterTheRename) {
  Small s;
  {
    // Syncing the folder is the last step. The call reports an error although the new image is
    // already complete under its final name, so an error does not always mean the old destination
    // is still there.
    io::fault::Scoped armed({io::fault::Step::SyncFolder, EIO});
    const auto r = layout::assemble_leaving_no_partial(s.image, s.dir / "out.iso");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), SacdError::Kind::Io);
  }
  EXPECT_EQ(sha256(s.dir / "out.iso"), s.src_hash);
  EXPECT_FALSE(fs::exists(s.dir / "out.iso.partial"));
}

TEST(Assemble, MalformedRegions) {
  // Four sectors make a source of 8192 bytes, the length quoted in the message of the last case.
  Small s(4 * S);
  const auto tail = [](kit::Bytes fs_bytes, std::uint64_t off, std::uint64_t len) {
    return Region(read::StreamedTail{std::move(fs_bytes), off, len});
  };
  struct Case {
    const char* name;
    Region region;
    std::string want;
  };
  // The overflow case adds 10 to 2^64 - 6, which would wrap to 4 and look like an end well inside
  // the source. The last case runs from 2048 over four sectors to 10240, past 8192.
  const std::vector<Case> cases{
      {"held bytes", BytesRegion{OpaqueKind::PreMaster, kit::Bytes(3000)},
       "transformed FS region is 3000 bytes, not a 2048-byte sector multiple"},
      {"zero padding offset", tail(kit::Bytes(S), 0, 5),
       "streamed-tail padding has a zero source offset but non-zero length"},
      {"file-system window", tail(kit::Bytes(3000), 0, 0),
       "streamed-tail FS window is 3000 bytes, not a 2048-byte sector multiple"},
      {"overflow", tail(kit::Bytes(S), 10, ~std::uint64_t{0} - 5), "streamed-tail padding extent overflows u64"},
      {"past the source", tail(kit::Bytes(S), S, 4 * S), "streamed-tail padding [2048..10240) runs past the source length 8192"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A valid region comes first, so the bad one is not the first thing in the image, and still no
    // file may be left behind.
    layout::DiscImage img{s.src, {OpaqueRegion{OpaqueKind::PreMaster, 0, S}, c.region}};
    const auto r = layout::assemble_leaving_no_partial(img, s.dir / "out.iso");
    ASSERT_FALSE(r);
    // These are faults of the image description, so they are reported as malformed and not as I/O
    // errors.
    EXPECT_EQ(r.error(), SacdError::malformed(c.want));
    EXPECT_EQ(kit::list_names(s.dir.path()), std::vector<std::string>{"src.iso"});
  }
  // A streamed tail without padding writes its file-system bytes alone.
  kit::Bytes fs_bytes(S, 0xA5);
  // An offset of 0 is accepted here because the length is 0 as well; the case above with length 5
  // is refused.
  layout::DiscImage img{s.src, {tail(fs_bytes, 0, 0)}};
  ASSERT_EQ(io_text(layout::assemble_leaving_no_partial(img, s.dir / "out.iso")), "ok");
  EXPECT_EQ(kit::read_file(s.dir / "out.iso"), std::string(fs_bytes.begin(), fs_bytes.end()));
}

TEST(Assemble, KilledWriterLeavesTheDestinationAlone) {
  Small s(8 * MiB);
  const fs::path dest = s.dir / "out.iso";
  kit::write_file(dest, "old destination");
  // The pipe tells the parent when the child has reached the chosen point, so the kill does not
  // depend on timing.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not return into the test framework or run the destructors of objects it shares
  // with the parent. It ends either by the signal or through _exit.
  if (child == 0) {
    ::close(ready[0]);
    (void)layout::assemble_leaving_no_partial_with_progress(s.image, dest, [&](std::uint64_t w, std::uint64_t) {
      // 2 of 8 MiB are reported as written here. The child then sleeps inside the callback, so the
      // assembly can go no further before the kill.
      if (w == 2 * MiB) {
        const char c = 1;
        (void)::write(ready[1], &c, 1);
        ::pause();  // killed here, half-way
      }
    });
    ::_exit(3);
  }
  ::close(ready[1]);
  char c = 0;
  // The parent has closed its own writing end, so if the child ends early the read returns 0 and
  // the assertion fails instead of waiting for ever.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Confirms that the signal ended the child; an assembly that ran through would have left with
  // exit code 3.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(kit::read_file(dest), "old destination");
  EXPECT_EQ(sha256(s.src), s.src_hash);
  // The interrupted scratch file stays; the next write refuses to touch it.
  ASSERT_TRUE(fs::exists(s.dir / "out.iso.partial"));
  // Noted so that the refused second write can be shown not to have truncated or extended the
  // scratch file.
  const auto size = fs::file_size(s.dir / "out.iso.partial");
  EXPECT_EQ(io_text(layout::assemble_leaving_no_partial(s.image, dest)),
            "assemble: scratch file " + (s.dir / "out.iso.partial").string() +
                " already exists - remove it if an earlier write was interrupted, then try again");
  EXPECT_EQ(fs::file_size(s.dir / "out.iso.partial"), size);
  EXPECT_EQ(kit::read_file(dest), "old destination");
}

// Runs a real assembly under strace (the test program re-runs itself with a
// filter) and reads the order of the system calls.
TEST(Assemble, SystemCallOrder) {
  if (!kit::has_tool("strace")) GTEST_SKIP() << "strace is not installed";
  // The variable is set only for the traced run, so its presence selects the inner role: do one
  // assembly into the folder named by the outer run and return, without starting another trace.
  if (const char* inner = std::getenv("ORVISK_ASSEMBLE_STRACE_DIR")) {
    Small s;
    ASSERT_EQ(io_text(layout::assemble_leaving_no_partial(s.image, fs::path(inner) / "out.iso")), "ok");
    return;
  }
  kit::TempDir dir;
  const fs::path log = dir / "trace.txt";
  // The link is resolved first because /proc/self/exe would name strace itself once the command
  // runs.
  const auto self = fs::read_symlink("/proc/self/exe");
  // LeakSanitizer cannot run under a tracer.
  const auto r = kit::run_command("ASAN_OPTIONS=detect_leaks=0 ORVISK_ASSEMBLE_STRACE_DIR=" + kit::shell_quote(dir.path().string()) +
                                  " strace -f -qq -e trace=openat,fsync,fdatasync,rename,renameat,renameat2,close -o " +
                                  kit::shell_quote(log.string()) + " " + kit::shell_quote(self.string()) +
                                  " --gtest_filter=Assemble.SystemCallOrder 2>&1");
  // The inner run has to pass too; otherwise the trace would describe a failed assembly.
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::ifstream in(log);
  std::string line;
  std::string scratch_fd, dir_fd;
  std::vector<std::string> events;
  const std::string partial = (dir / "out.iso.partial").string();
  while (std::getline(in, line)) {
    std::smatch m;
    // The pattern wants a plain number at the end of the line, so a failed open, which strace
    // shows as -1 with an error name, is not taken for the creation.
    if (line.find("openat(") != std::string::npos && line.find(partial) != std::string::npos &&
        std::regex_search(line, m, std::regex(R"(= (\d+)$)"))) {
      // These flags make the kernel refuse an existing file or a link under the scratch name in
      // the same step that creates it, leaving no gap between check and creation.
      EXPECT_NE(line.find("O_EXCL"), std::string::npos) << line;
      EXPECT_NE(line.find("O_NOFOLLOW"), std::string::npos) << line;
      scratch_fd = m[1];
      events.push_back("create");
    } else if (line.find("openat(") != std::string::npos && line.find("O_DIRECTORY") != std::string::npos &&
               line.find("\"" + dir.path().string() + "\"") != std::string::npos &&
               std::regex_search(line, m, std::regex(R"(= (\d+)$)"))) {
      // The path was matched together with its quotes, so opening a file inside the folder does
      // not count as opening the folder.
      dir_fd = m[1];
    } else if (std::regex_search(line, m, std::regex(R"(fsync\((\d+)\))"))) {
      // An fsync counts by the descriptor it is given. While no scratch file is open the string is
      // empty and equals no number.
      if (m[1] == scratch_fd) events.push_back("fsync file");
      if (m[1] == dir_fd) events.push_back("fsync folder");
    } else if (line.find("rename") != std::string::npos && line.find(partial) != std::string::npos) {
      events.push_back("rename");
    } else if (!scratch_fd.empty() && std::regex_search(line, m, std::regex(R"(close\((\d+)\) += 0)")) &&
               m[1] == scratch_fd && events.back() == "fsync file") {
      // Only a close directly after the file's fsync counts. The last event can be read without a
      // check, because a known scratch descriptor means "create" was already recorded.
      events.push_back("close");
      // If the scratch file was 5 and the folder is then opened as 5, a stale number would make
      // the folder's fsync count as the file's as well.
      scratch_fd.clear();  // the number may come back for the folder
    }
  }
  // The data must reach the disk before the rename gives it the final name, and the folder is
  // synced last so that the new name survives a crash too.
  EXPECT_EQ(events, (std::vector<std::string>{"create", "fsync file", "close", "rename", "fsync folder"}));
}

}  // namespace

}  // namespace assemble_test
