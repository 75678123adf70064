/*
 * Checks that images in 2064-byte frames are recognised and converted to plain 2048-byte sectors.
 * A frame holds 12 bytes, then the 2048-byte payload, then 4 more bytes. The converter writes the
 * payloads to a temporary file beside the output, syncs it, opens input and output again to
 * compare them, and then renames the file into place. Most conversion tests build a rip in their
 * own folder, may plan a fault for one of those steps, and then look at the error, the output and
 * any leftover temporary file.
 */
#include "orvisk/iso2064.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/oracle.hpp"
#include "kit/raw_frames.hpp"
#include "kit/temp.hpp"
#include "lang_guard.hpp"
#include "sacd_core/io/write.hpp"

namespace fs = std::filesystem;
namespace io = sacd_core::io;
using orvisk::iso2064::ConvertError;
using orvisk::iso2064::ConvertOptions;
using orvisk::iso2064::convert_to_standard;
using orvisk::iso2064::is_2064_image;

namespace {
// Makes a file of exactly `size` bytes that is zero except for an optional signature, so large
// cases need no real image data.
fs::path write_file(const std::string& name, uint64_t size, uint64_t sig_at, bool with_sig) {
  fs::path p = fs::path(testing::TempDir()) / name;
  {
    // The inner block closes the stream, so the signature has reached the file before its size is
    // set.
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    // A signature that would not fit is left out. At 1052652 it ends at 1052660, so a file of
    // 1052659 bytes gets none.
    if (with_sig && sig_at + 8 <= size) {
      o.seekp(static_cast<std::streamoff>(sig_at));
      o.write("SACDMTOC", 8);
    }
  }
  fs::resize_file(p, size);
  return p;
}

std::string as_string(const kit::Bytes& b) { return std::string(b.begin(), b.end()); }

// A small kit disc, its standard bytes and a rip of it in raw frames.
struct Rip {
  kit::TempDir dir{"iso2064"};
  // The bytes a correct conversion must give back.
  std::string standard;
  fs::path input;
  // The fixed default seed makes each run wrap the image the same way.
  explicit Rip(std::uint64_t seed = 7) {
    const kit::Image image = kit::build(kit::sample_disc());
    standard = as_string(image.bytes);
    input = dir / "rip.iso";
    kit::write_file(input, as_string(kit::wrap_2064(image.bytes, seed)));
  }
};

// Frames of noise: the right size for a rip, but no SACD image inside.
fs::path noise_rip(const fs::path& path, std::uint64_t frames) {
  // A fixed seed gives the same noise on each run, so whether it passes for an image cannot change
  // between runs.
  std::mt19937_64 rng(11);
  std::string bytes(frames * kit::kRawFrame, '\0');
  for (auto& c : bytes) c = static_cast<char>(rng());
  kit::write_file(path, bytes);
  return path;
}

// Every entry whose name holds the temporary output's mark.
std::vector<std::string> partials(const fs::path& folder) {
  // The tests expect this list to be empty after success and failure alike.
  std::vector<std::string> out;
  for (const auto& n : kit::list_names(folder))
    if (n.find(".partial-") != std::string::npos) out.push_back(n);
  return out;
}
}  // namespace

TEST(Iso2064, Recognition) {
  // Sector 510 starts at frame offset 510 * 2064 = 1052640, and its payload 12 bytes later, at
  // 1052652. In a 2048-byte image the same sector starts at 1044480.
  const uint64_t sig = 510 * 2064 + 12;
  struct Case {
    const char* name;
    uint64_t size;
    uint64_t sig_at;
    bool with_sig;
    bool want;
  };
  const Case cases[] = {
      {"good.iso", 600 * 2064, sig, true, true},
      {"no_sig.iso", 600 * 2064, sig, false, false},
      {"sig_at_2048_place.iso", 600 * 2064, 510 * 2048, true, false},
      {"not_multiple.iso", 600 * 2064 + 1, sig, true, false},
      {"standard.iso", 600 * 2048, sig, true, false},
      {"too_small.iso", 510 * 2064, 0, false, false},
      // Up to the signature's last byte the file can never be one.
      {"ends_with_signature.iso", 1'052'659, sig, true, false},
      // 511 frames: the smallest that can hold the signature.
      {"smallest.iso", 1'054'704, sig, true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_2064_image(write_file(c.name, c.size, c.sig_at, c.with_sig)), c.want) << c.name;
  // A missing file and a folder give a plain false, not an error.
  EXPECT_FALSE(is_2064_image(fs::path(testing::TempDir()) / "missing.iso"));
  EXPECT_FALSE(is_2064_image(fs::path(testing::TempDir())));
}

TEST(Iso2064, PipeIsNoImageAndDoesNotBlock) {
  const fs::path fifo = fs::path(testing::TempDir()) / "iso2064-fifo.iso";
  // A pipe left by an earlier run would make mkfifo fail.
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(is_2064_image(fifo));  // a plain open would wait for a writer for ever
  fs::remove(fifo);
}

TEST(Iso2064, RipConvertsToTheOriginalImageAndAgreesWithAnIndependentStripper) {
  Rip rip;
  // Shows that the recogniser accepts what the converter is about to be given.
  ASSERT_TRUE(is_2064_image(rip.input));
  const std::string input_before = kit::read_file(rip.input);
  const fs::path out = rip.dir / "out.iso";
  auto r = convert_to_standard(rip.input, out, {});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->sectors, rip.standard.size() / 2048);
  EXPECT_TRUE(r->readable);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole images.
  EXPECT_TRUE(kit::read_file(out) == rip.standard);
  EXPECT_TRUE(kit::read_file(rip.input) == input_before);

  const fs::path oracle = rip.dir / "oracle.iso";
  // The slice from i + 12 to i + 2060 is the 2048-byte payload. This second stripper shares no
  // code with the converter, so the two agree only if both find the payload in the same place.
  const std::string script =
      "import sys\n"
      "src = open(sys.argv[1], 'rb').read()\n"
      "with open(sys.argv[2], 'wb') as o:\n"
      "    for i in range(0, len(src), 2064): o.write(src[i + 12:i + 2060])\n";
  const auto ran = kit::run_command("python3 -c " + kit::shell_quote(script) + " " + kit::shell_quote(rip.input.string()) +
                                    " " + kit::shell_quote(oracle.string()));
  ASSERT_EQ(ran.exit_code, 0) << ran.output;
  EXPECT_TRUE(kit::read_file(oracle) == kit::read_file(out));
  EXPECT_TRUE(partials(rip.dir.path()).empty());
}

TEST(Iso2064, TheOutputNamingTheInputIsRefusedBeforeAnyWrite) {
  Rip rip;
  const std::string before = kit::read_file(rip.input);
  fs::create_directory(rip.dir / "sub");
  fs::create_symlink(rip.input, rip.dir / "link.iso");
  // Three spellings of one file: the path itself, a symbolic link and a detour through a
  // subfolder. Comparing path texts would catch just the first.
  const fs::path names[] = {rip.input, rip.dir / "link.iso", rip.dir / "sub" / ".." / "rip.iso"};
  for (const auto& out : names) {
    const auto listing = kit::list_names(rip.dir.path());
    // Overwriting is allowed here, so the refusal comes from the files being the same and not from
    // the output existing.
    auto r = convert_to_standard(rip.input, out, {.overwrite = true});
    ASSERT_FALSE(r.has_value()) << out;
    EXPECT_EQ(r.error(), (ConvertError{ConvertError::Kind::ConversionFailed,
                                       "output is the same file as the input - refusing to overwrite the source"}));
    // An unchanged listing shows that not even a temporary file was left behind.
    EXPECT_EQ(kit::list_names(rip.dir.path()), listing) << out;
    EXPECT_TRUE(kit::read_file(rip.input) == before) << out;
  }
}

TEST(Iso2064, AnExistingOutputIsReplacedOnlyWhenAllowed) {
  Rip rip;
  const fs::path out = rip.dir / "out.iso";
  kit::write_file(out, "keep me");
  auto refused = convert_to_standard(rip.input, out, {.overwrite = false});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "output file already exists: " + out.string());
  EXPECT_EQ(kit::read_file(out), "keep me");

  // A dangling link is in the way too: renaming over it would drop it.
  fs::create_symlink(rip.dir / "nowhere.iso", rip.dir / "dangling.iso");
  // A check that follows links would report this name as free, since the target does not exist.
  auto dangling = convert_to_standard(rip.input, rip.dir / "dangling.iso", {.overwrite = false});
  ASSERT_FALSE(dangling.has_value());
  // is_symlink looks at the link itself, so this holds although its target is missing.
  EXPECT_TRUE(fs::is_symlink(rip.dir / "dangling.iso"));

  auto replaced = convert_to_standard(rip.input, out, {.overwrite = true});
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message;
  EXPECT_TRUE(kit::read_file(out) == rip.standard);
  EXPECT_TRUE(partials(rip.dir.path()).empty());
}

TEST(Iso2064, AFailedStepLeavesNoTemporaryFileAndNamesIt) {
  struct Case {
    const char* name;
    // The fourth value is the number of steps of that kind that pass first. Open with 1 fails the
    // second open, which is the input's re-open, and with 2 the third, the output's; creating the
    // temporary file counts as Create.
    io::fault::Plan plan;
    // Only the start is compared, because what follows varies, such as the sector of a write
    // error.
    std::string starts;
  };
  // The frames are read about 508 to a read; the second read starts at frame 508.
  const Case cases[] = {
      {"read of the second block", {io::fault::Step::Read, EIO, 0, 1}, "read error at sector 508: "},
      {"first read", {io::fault::Step::Read, EIO, 0, 0}, "read error at sector 0: "},
      {"create", {io::fault::Step::Create, EACCES}, "cannot create output: "},
      {"write", {io::fault::Step::Write, ENOSPC, 4096}, "write error at sector "},
      {"sync", {io::fault::Step::Sync, EIO}, "cannot sync output: "},
      {"re-open of the input", {io::fault::Step::Open, EIO, 0, 1}, "cannot re-open input: "},
      {"re-open of the output", {io::fault::Step::Open, EIO, 0, 2}, "cannot re-open output: "},
      {"rename", {io::fault::Step::Rename, EXDEV}, "cannot finalise output: "},
  };
  for (const auto& c : cases) {
    // A fresh rip for each case, so nothing left by one fault can hide or cause a result in the
    // next.
    Rip rip;
    const std::string before = kit::read_file(rip.input);
    const fs::path out = rip.dir / "out.iso";
    // Declared outside the block because the result it is copied from ends with the block.
    ConvertError error;
    {
      // The fault ends with this block, so the checks after it run without it.
      io::fault::Scoped fault(c.plan);
      auto r = convert_to_standard(rip.input, out, {});
      ASSERT_FALSE(r.has_value()) << c.name;
      error = r.error();
    }
    EXPECT_EQ(error.kind, ConvertError::Kind::ConversionFailed) << c.name;
    EXPECT_TRUE(error.message.starts_with(c.starts)) << c.name << ": " << error.message;
    EXPECT_FALSE(fs::exists(out)) << c.name;
    EXPECT_TRUE(partials(rip.dir.path()).empty()) << c.name;
    EXPECT_TRUE(kit::read_file(rip.input) == before) << c.name;
  }
}

TEST(Iso2064, AFolderThatCannotBeFlushedAfterTheRenameIsReported) {
  Rip rip;
  const fs::path out = rip.dir / "out.iso";
  // The rename has already happened when this step fails. The test therefore expects an error and
  // no temporary file, but does not expect the output to be absent.
  io::fault::Scoped fault({io::fault::Step::SyncFolder, EIO});
  auto r = convert_to_standard(rip.input, out, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message.starts_with("cannot finalise output: ")) << r.error().message;
  EXPECT_TRUE(partials(rip.dir.path()).empty());
}

TEST(Iso2064, TheProofCatchesAnOutputThatDiffersFromTheInput) {
  Rip rip;
  const fs::path out = rip.dir / "out.iso";
  // Just before the proof opens the input again, one byte of sector 530 of the
  // temporary output changes.
  io::fault::Plan plan{io::fault::Step::Open, 0, 0, 1, io::fault::Action::Call, [&] {
                         const auto names = partials(rip.dir.path());
                         // Exactly one temporary file must exist at this moment. A failure leaves
                         // just the callback, which keeps names[0] from being read out of an empty
                         // list.
                         ASSERT_EQ(names.size(), 1u);
                         // The offset is 530 * 2048 + 100 = 1085540, inside sector 530 counted
                         // from zero, the number the message must give.
                         kit::patch_file(rip.dir / names[0], 530 * 2048 + 100, std::string_view("\xff", 1));
                       }};
  io::fault::Scoped fault(plan);
  auto r = convert_to_standard(rip.input, out, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message,
            "conversion check failed: output sector 530 does not match the input payload - the converted image was "
            "NOT written and your original is untouched");
  // The comparison runs before the rename, so a bad copy never gets the final name.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(partials(rip.dir.path()).empty());
}

TEST(Iso2064, InputsThatAreNoRipAreRefused) {
  kit::TempDir dir("iso2064");
  // Zero is a multiple of 2064, so an empty file has to be refused by more than a remainder check.
  kit::write_file(dir / "empty.iso", "");
  // Three whole frames and one byte, 6193 bytes in all.
  kit::write_file(dir / "odd.iso", std::string(2064 * 3 + 1, 'x'));
  const struct {
    fs::path input;
    std::string starts;
  } cases[] = {
      {dir / "missing.iso", "cannot open input: "},
      {dir.path(), "cannot open input: "},
      {dir / "empty.iso", "input is not a uniform 2064-byte-sector image"},
      {dir / "odd.iso", "input is not a uniform 2064-byte-sector image"},
  };
  for (const auto& c : cases) {
    auto r = convert_to_standard(c.input, dir / "out.iso", {});
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_TRUE(r.error().message.starts_with(c.starts)) << c.input << ": " << r.error().message;
    EXPECT_FALSE(fs::exists(dir / "out.iso"));
    EXPECT_TRUE(partials(dir.path()).empty());
  }
}

TEST(Iso2064, AnOutputThatIsNoSacdImageNeedsItsSwitch) {
  // The refusal text is matched in English below, so the language is fixed first.
  app_test::Lang lang("en");
  kit::TempDir dir("iso2064");
  // With PROGRESS_EVERY at 4096 this is 8197 frames. The 5 extra frames make the final report
  // differ from the last regular one at 8192.
  const std::uint64_t frames = 2 * orvisk::iso2064::PROGRESS_EVERY + 5;
  const fs::path input = noise_rip(dir / "noise.iso", frames);
  const fs::path out = dir / "out.iso";

  // The caller's own switch name is put into the message, so the advice names an option the user
  // can really give.
  auto refused = convert_to_standard(input, out, {.unreadable_switch = "--let-it-be"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ConvertError::Kind::OutputNotReadable);
  // This refusal comes after the frames are stripped, so the checks below also make sure the
  // finished temporary file is gone.
  EXPECT_NE(refused.error().message.find("with --let-it-be and the image"), std::string::npos) << refused.error().message;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(partials(dir.path()).empty());

  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  auto allowed = convert_to_standard(input, out, {.allow_unreadable = true},
                                     [&](std::uint64_t done, std::uint64_t total) { seen.emplace_back(done, total); });
  ASSERT_TRUE(allowed.has_value()) << allowed.error().message;
  // The conversion succeeds, but the result still says that the image is not readable.
  EXPECT_EQ(*allowed, (orvisk::iso2064::Converted{frames, false}));
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> want{
      {0, frames}, {4096, frames}, {8192, frames}, {frames, frames}};
  EXPECT_EQ(seen, want);
  const std::string raw = kit::read_file(input);
  const std::string written = kit::read_file(out);
  ASSERT_EQ(written.size(), frames * 2048);
  // Samples the first, middle and last frames; the last is 8196, so a shift or a short final block
  // would show.
  for (std::uint64_t n : {std::uint64_t{0}, frames / 2, frames - 1})
    EXPECT_EQ(written.substr(n * 2048, 2048), raw.substr(n * 2064 + 12, 2048)) << n;
}

TEST(Iso2064, TheTemporaryOutputLiesBesideTheOutput) {
  using orvisk::iso2064::temporary_output;
  // The mark follows the whole file name, extension included, and the folder stays the same. A
  // rename works only within one file system, so the temporary file must lie beside the output.
  EXPECT_EQ(temporary_output("/m/out.iso", "1-2-3"), fs::path("/m/out.iso.partial-1-2-3.tmp"));
  EXPECT_EQ(temporary_output("out.iso", "1-2-3"), fs::path("out.iso.partial-1-2-3.tmp"));
  // A path without a file name, or with one that is not valid UTF-8, uses "disc" instead, and the
  // folder is kept.
  EXPECT_EQ(temporary_output("/m/", "1-2-3"), fs::path("/m/disc.partial-1-2-3.tmp"));
  EXPECT_EQ(temporary_output("/m/\xff\xfe.iso", "1-2-3"), fs::path("/m/disc.partial-1-2-3.tmp"));
}

TEST(Iso2064, TheStandardImageIsNamedAfterTheRipBesideIt) {
  using orvisk::iso2064::standard_output_path;
  // A final ".iso" in either case is dropped before the suffix is added, and earlier dots stay. A
  // name that is just ".iso" has no stem to cut, so it is kept whole, and a backslash is an
  // ordinary character.
  struct Case {
    const char* input;
    const char* output;
  };
  for (const Case& c : std::vector<Case>{
           {"/rips/Album.iso", "/rips/Album (standard 2048).iso"},
           {"/rips/Album.live.iso", "/rips/Album.live (standard 2048).iso"},
           {"/rips/.iso", "/rips/.iso (standard 2048).iso"},
           {"/rips/Album", "/rips/Album (standard 2048).iso"},
           {"/rips/Album.ISO", "/rips/Album (standard 2048).iso"},
           {"Album.iso", "Album (standard 2048).iso"},
           {"/rips/\xff\xfe.iso", "/rips/disc (standard 2048).iso"},
           {"/rips/a\\b.iso", "/rips/a\\b (standard 2048).iso"},
       })
    EXPECT_EQ(standard_output_path(c.input), fs::path(c.output)) << c.input;
}
