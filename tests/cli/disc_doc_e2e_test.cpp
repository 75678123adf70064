// `orvisk-cli disc-doc`: argument errors, refusals before mapping, the JSON
// summary, and --out, which never touches the image and replaces its target
// whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kit/audio.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk_cli/cli.hpp"
#include "run_cli.hpp"
#include "sacd_core/io/write.hpp"

namespace disc_doc_e2e_test {

using cli_test::file_hash;
using cli_test::run_cli;
using cli_test::run_cli_to;

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before the function returns. An existing file is rewritten in place and keeps its mode.
void write_text(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// The entries of a folder, sorted.
std::vector<std::string> entries(const fs::path& folder) {
  // The iterator gives names in no fixed order, so they are sorted before they are compared with a
  // fixed list. Tests use that list to see that no temporary or half-made file is left beside the
  // image.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The sample disc; its audio lies at two spans.
struct Sample {
  // The order matters: image needs dir, and the initialiser of layout is what writes the disc to
  // that path. A test with its own Sample may add files and links without disturbing others.
  kit::TempDir dir{"disc-doc"};
  std::string image = (dir / "disc.iso").string();
  kit::Layout layout = kit::write(kit::sample_disc(), image);
};

TEST(CliDiscDoc, ArgumentErrors) {
  Sample s;
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  // 18446744073709551616 is 2^64, one more than a 64-bit unsigned number holds. After --from, "-1"
  // is taken as a value and found bad, while --json after --to is not taken as one, so --to has
  // none. A repeated --out is refused even with the same file.
  const Row rows[] = {
      {{s.image, "--from", "-1", "--to", "5"}, "disc-doc: --from needs a sector number, and \"-1\" is not one"},
      {{s.image, "--from", "5x", "--to", "9"}, "disc-doc: --from needs a sector number, and \"5x\" is not one"},
      {{s.image, "--from", "+", "--to", "9"}, "disc-doc: --from needs a sector number, and \"+\" is not one"},
      {{s.image, "--from", "1", "--to", "18446744073709551616"},
       "disc-doc: --to needs a sector number, and \"18446744073709551616\" is not one"},
      {{s.image, "--from", "1", "--to", "--json"}, "disc-doc: the flag needs a value: --to"},
      {{s.image, "--out"}, "disc-doc: the flag needs a value: --out"},
      {{s.image, "--out", ""}, "disc-doc: --out has an empty value - give a file"},
      {{s.image, "--from", ""}, "disc-doc: --from has an empty value - give a sector number"},
      {{s.image, "--out", "a.txt", "--out", "a.txt"}, "disc-doc: --out is given twice - give it once"},
      {{s.image, "--from", "1", "--from", "2"}, "disc-doc: --from is given twice - give it once"},
      {{s.image, "--verbose"}, "disc-doc: unknown flag: --verbose"},
      {{s.image, "other.iso"}, "disc-doc: extra argument: other.iso"},
      {{}, "disc-doc: name the image to map"},
      {{"--json"}, "disc-doc: name the image to map"},
      {{s.image, "--from", "510"}, "disc-doc: a range needs both ends - give --from and --to together"},
      {{s.image, "--from", "540", "--to", "510"}, "disc-doc: the range starts after it ends: --from 540, --to 510"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args{"disc-doc"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const auto r = run_cli(args);
    EXPECT_EQ(r.code, 2) << row.err;
    EXPECT_EQ(r.err, row.err + "\n");
    EXPECT_EQ(r.out, "");
  }
  // No --out file was made by any refused row.
  EXPECT_EQ(entries(s.dir.path()), std::vector<std::string>{"disc.iso"});
}

// Two areas of real DST-framed audio, two tracks each.
kit::DiscSpec audio_disc() {
  kit::DiscSpec d;
  d.multichannel = kit::AreaSpec{};
  for (auto* area : {&*d.stereo, &*d.multichannel}) {
    kit::AudioSpec a;
    a.frame_format = 0;
    a.channels = area == &*d.stereo ? 2 : 6;
    // Six frames of 3000 bytes, filled with 0x11, 0x22 and so on up to 0x66, so each has its own
    // content and none fits into one 2048-byte sector. track_frames splits them 3 + 3 = 6.
    for (int f = 0; f < 6; ++f) a.frames.push_back(kit::Bytes(3000, static_cast<std::uint8_t>(0x11 * (f + 1))));
    a.track_frames = {3, 3};
    kit::put_audio(*area, a);
    area->track_text_sectors = 2;
  }
  return d;
}

TEST(CliDiscDoc, RangesAndRefusals) {
  Sample s;
  const auto& st = s.layout.area(false);
  const auto& mc = s.layout.area(true);
  // Both ends of a span are inclusive, hence the minus one: 10 sectors of audio starting at 600
  // would be written 600..609.
  const std::string spans = fmt::format("{}..{}, {}..{}", st.audio_start, st.audio_start + st.audio_sectors - 1,
                                        mc.audio_start, mc.audio_start + mc.audio_sectors - 1);
  const auto refused = run_cli({"disc-doc", s.image, "--from", "510", "--to", "540"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err, "disc-doc: the range --from 510 --to 540 touches no audio sector, so the map would come out "
                         "the same as without it. Audio is at LSN " +
                             spans + ".\n");
}

TEST(CliDiscDoc, AskedRangeAcrossTwoAreas) {
  kit::TempDir dir{"disc-doc-audio"};
  const std::string image = (dir / "audio.iso").string();
  const kit::Layout layout = kit::write(audio_disc(), image);
  const auto& st = layout.area(false);
  const auto& mc = layout.area(true);
  // A plus sign is accepted; the range runs from the stereo area's last
  // sector into the multichannel area's first.
  const std::uint64_t last = st.audio_start + st.audio_sectors - 1;
  const auto map = dir / "map.txt";
  // The range covers everything between the two areas, but only its two outermost sectors are
  // audio: the last one of stereo and the first one of multichannel.
  const auto across = run_cli({"disc-doc", image, "--from", "+" + std::to_string(last), "--to",
                               std::to_string(mc.audio_start), "--json", "--out", map.string()});
  ASSERT_EQ(across.code, 0) << across.err;
  const auto j = nlohmann::json::parse(across.out);
  // The first sector of each of the four tracks, and one asked sector in
  // each area; the multichannel one is also its first track's first sector,
  // shown and counted twice.
  EXPECT_EQ(j["audio_detailed"], 4 + 2);
  const std::string doc = read_file(map);
  EXPECT_EQ(j["refusals"], 0);
  // The same heading has to occur twice, once for the first sector of the multichannel area's
  // first track and once for the asked sector. The second search starts one character after the
  // first hit, or it would find the same place again.
  const std::string title = fmt::format("=== LSN {}, Audio Sector, Frame_Format = 0 ===", mc.audio_start);
  const auto first = doc.find(title);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(doc.find(title, first + 1), std::string::npos);
  // The note names the whole asked range but lists only the part that falls on one area's audio.
  // For stereo that is a single sector, so both ends are last and the count is 1.
  EXPECT_NE(doc.find(fmt::format("As asked by --from {} --to {}: sector headers LSN {}..{} (1 of them)", last,
                                 mc.audio_start, last, last)),
            std::string::npos);
}

TEST(CliDiscDoc, JsonAloneAndWithOut) {
  Sample s;
  const auto alone = run_cli({"disc-doc", s.image, "--json"});
  ASSERT_EQ(alone.code, 0) << alone.err;
  ASSERT_EQ(std::count(alone.out.begin(), alone.out.end(), '\n'), 1);
  // ordered_json keeps the keys as they stand in the output, while plain json would sort them, so
  // the comparison below pins the order of the fields too.
  const auto j = nlohmann::ordered_json::parse(alone.out);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"spec_version", "blocks_described", "sectors_described",
                                            "not_parsed_bytes", "reserved_bytes", "refusals", "fs_head_sectors",
                                            "fs_head_unnamed", "fs_tail_sectors", "fs_tail_unnamed", "fs_parsed",
                                            "fs_not_parsed", "fs_not_parsed_bytes", "fs_reserved_bytes",
                                            "zero_sectors", "audio_sectors", "audio_detailed", "unassigned_sectors",
                                            "total_sectors", "balance_sum", "balances"}));
  EXPECT_EQ(j["spec_version"], "1.20");
  EXPECT_EQ(j["balances"], true);
  EXPECT_EQ(j["total_sectors"], s.layout.total_sectors);
  // Sectors 0 to 509 come before the Master TOC at sector 510, which makes 510 of them.
  EXPECT_EQ(j["fs_head_sectors"], 510);

  // With --out the map goes to the file and the same counts to the screen;
  // the file's section 4 states them.
  const auto map = s.dir / "map.txt";
  const auto with_out = run_cli({"disc-doc", s.image, "--out", map.string(), "--json"});
  ASSERT_EQ(with_out.code, 0) << with_out.err;
  EXPECT_EQ(with_out.out, alone.out);
  const std::string doc = read_file(map);
  ASSERT_TRUE(doc.starts_with("SACD IMAGE MAP\n"));
  // Reads one count from the map: the line break and four spaces fix where the label starts, and
  // the digits must run to the end of the line. The label goes into the pattern unescaped, so it
  // must hold no regex characters. A missing row fails the test and gives 0, and the rows after it
  // are still checked.
  auto row = [&](const std::string& label) {
    std::smatch m;
    const std::regex re("\n    " + label + ": +([0-9]+)\n");
    EXPECT_TRUE(std::regex_search(doc, m, re)) << label;
    return m.size() > 1 ? std::stoull(m[1]) : 0ull;
  };
  EXPECT_EQ(row("file system, head"), j["fs_head_sectors"]);
  EXPECT_EQ(row("file system, tail"), j["fs_tail_sectors"]);
  EXPECT_EQ(row("service structures"), j["sectors_described"]);
  EXPECT_EQ(row("zero padding"), j["zero_sectors"]);
  EXPECT_EQ(row("audio"), j["audio_sectors"]);
  EXPECT_EQ(row("not assigned to a section"), j["unassigned_sectors"]);
  EXPECT_EQ(row("sum"), j["balance_sum"]);
  EXPECT_EQ(row("sectors in the file"), j["total_sectors"]);
  // --out alone is silent.
  const auto silent = run_cli({"disc-doc", s.image, "--out", map.string()});
  EXPECT_EQ(silent.code, 0);
  EXPECT_EQ(silent.out, "");
  EXPECT_EQ(silent.err, "");
}

// Four ways to name one file: its own path, a symbolic link, a hard link and a path with an extra
// dot. A hard link is a full name of its own, so comparing paths, even resolved ones, would miss
// it; the files themselves have to be compared.
TEST(CliDiscDoc, OutNeverNamesTheImage) {
  Sample s;
  fs::create_symlink(s.image, s.dir / "link.iso");
  fs::create_hard_link(s.image, s.dir / "hard.iso");
  const auto hash = file_hash(s.image);
  const auto before = entries(s.dir.path());
  const std::string spelled = (s.dir / "." / "disc.iso").string();
  for (const std::string& out : {s.image, (s.dir / "link.iso").string(), (s.dir / "hard.iso").string(), spelled}) {
    const auto r = run_cli({"disc-doc", s.image, "--out", out});
    EXPECT_EQ(r.code, 2) << out;
    EXPECT_EQ(r.err, "disc-doc: --out names the image being mapped - give another file\n");
    EXPECT_EQ(file_hash(s.image), hash);
    EXPECT_EQ(entries(s.dir.path()), before);
  }
}

TEST(CliDiscDoc, OutReplacesAFileWholeAndKeepsItsMode) {
  Sample s;
  const auto map = s.dir / "map.txt";
  write_text(map, "old map");
  // 0640 differs from the 0644 that a new file gets under the common umask 022, so a replacement
  // that did not take over the old mode would show.
  ASSERT_EQ(::chmod(map.c_str(), 0640), 0);
  const auto r = run_cli({"disc-doc", s.image, "--out", map.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(read_file(map).starts_with("SACD IMAGE MAP\n"));
  struct stat st {};
  ASSERT_EQ(::stat(map.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Through a link the target is replaced and the link stays a link.
  const auto link = s.dir / "map-link.txt";
  fs::create_symlink(map, link);
  // Puts the old text back, so the check after the next run cannot pass on the map written before.
  write_text(map, "old map");
  ASSERT_EQ(run_cli({"disc-doc", s.image, "--out", link.string()}).code, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(read_file(map).starts_with("SACD IMAGE MAP\n"));
  EXPECT_EQ(entries(s.dir.path()), (std::vector<std::string>{"disc.iso", "map-link.txt", "map.txt"}));
}

TEST(CliDiscDoc, OutThatCannotBeCreated) {
  Sample s;
  struct Row {
    std::string out;
    std::string err;
  };
  // A target that cannot be created ends with 2, like a bad argument. Output that fails while it
  // is being written, as with /dev/full or an injected fault, ends with 1.
  const Row rows[] = {
      {(s.dir / "missing" / "map.txt").string(),
       "disc-doc: " + (s.dir / "missing" / "map.txt").string() +
           ": The file could not be found - it may have been moved or deleted.\n"},
      {s.dir.path().string(),
       "disc-doc: " + s.dir.path().string() + ": Could not access the file: Is a directory (error code 21).\n"},
  };
  for (const auto& row : rows) {
    const auto r = run_cli({"disc-doc", s.image, "--out", row.out});
    EXPECT_EQ(r.code, 2) << row.out;
    EXPECT_EQ(r.err, row.err);
  }
  EXPECT_EQ(entries(s.dir.path()), std::vector<std::string>{"disc.iso"});
  // A device is written in place.
  const auto null = run_cli({"disc-doc", s.image, "--out", "/dev/null", "--json"});
  EXPECT_EQ(null.code, 0) << null.err;
  EXPECT_TRUE(nlohmann::json::parse(null.out)["balances"].get<bool>());
}

TEST(CliDiscDoc, Image2064IsRefusedBeforeOutExists) {
  kit::TempDir dir{"disc-doc-2064"};
  const auto image = dir / "raw.iso";
  {
    std::ofstream f(image, std::ios::binary);
    // Writing the last byte first gives the file its length, exactly 511 sectors of 2064 bytes or
    // 1,054,704 bytes, so sector 510 is complete. The signature then goes behind that sector's
    // 12-byte header, at 1,052,652.
    f.seekp(511 * 2064 - 1);
    f.put('\0');
    f.seekp(510 * 2064 + 12);
    f.write("SACDMTOC", 8);
  }
  const auto out = dir / "map.txt";
  const auto r = run_cli({"disc-doc", image.string(), "--out", out.string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "This image has 2064-byte sectors (a master for a pressing plant). The map does not describe it: "
            "addresses in it are counted differently. Use the 2048-byte variant.\n");
  EXPECT_FALSE(fs::exists(out));
}

TEST(CliDiscDoc, AlwaysEnglishAndFailedOutputExitsOne) {
  Sample s;
  const auto ru = run_cli({"--lang", "ru", "disc-doc", s.image, "--from", "7"});
  EXPECT_EQ(ru.err, "disc-doc: a range needs both ends - give --from and --to together\n");
  const auto ru_map = run_cli({"--lang", "ru", "disc-doc", s.image});
  EXPECT_EQ(ru_map.code, 0);
  EXPECT_TRUE(ru_map.out.starts_with("SACD IMAGE MAP\n"));
  // /dev/full opens normally but answers writes with ENOSPC, 28 on Linux, so the failure comes up
  // while the map is being put out and not at the start.
  const auto full = run_cli_to({"disc-doc", s.image}, "/dev/full");
  EXPECT_EQ(full.code, 1);
  EXPECT_EQ(full.err, "disc-doc: standard output: Could not access the file: No space left on device (error code 28).\n");
}

// A pipe whose reader stops after the first line: the program ends through
// failed writes with exit 1, not through SIGPIPE.
TEST(CliDiscDoc, PipedToHeadExitsOne) {
  Sample s;
  // bash is named because plain sh, which std::system uses, need not have PIPESTATUS. Its first
  // entry is the program's exit code, where the pipe's own status would be that of head. Death by
  // SIGPIPE would show as 128 + 13 = 141. The redirection outside the quotes hides the line head
  // prints.
  const std::string cmd = std::string("bash -c '\"") + ORVISK_CLI_BINARY + "\" disc-doc \"" + s.image +
                          "\" | head -1; exit ${PIPESTATUS[0]}' > /dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(CliDiscDoc, FailedWriteKeepsTheOldFile) {
  Sample s;
  const auto map = s.dir / "map.txt";
  using sacd_core::io::fault::Step;
  const Step steps[] = {Step::Write, Step::Sync, Step::Rename};
  for (const Step step : steps) {
    write_text(map, "old map");
    // The fault is set up in this process, so the command has to run in-process to meet it. The
    // object lives until the end of the loop body, so each step gets a fault of its own.
    sacd_core::io::fault::Scoped fault({step, EIO, 100});
    const auto run = cli_test::run_in_process({"disc-doc", s.image, "--out", map.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.starts_with("disc-doc: " + map.string() + ": ")) << run.err;
    EXPECT_EQ(read_file(map), "old map");
    EXPECT_EQ(entries(s.dir.path()), (std::vector<std::string>{"disc.iso", "map.txt"}));
  }
}

}  // namespace

namespace {

// A sample disc of about 4.5 GiB, its audio written as holes.
std::string big_image(const kit::TempDir& dir, kit::Layout& layout) {
  kit::DiscSpec d = kit::sample_disc();
  d.stereo->tracks[0].sectors = 1'200'000;
  d.multichannel->tracks[0].sectors = 1'200'000;
  d.stereo->fill_audio = false;
  d.multichannel->fill_audio = false;
  const auto path = (dir / "big.iso").string();
  layout = kit::write(d, path);
  return path;
}

// What mapping may add to the program's own peak (the sanitizers of the test
// build make that large): the map is streamed and its failure texts spill to
// a file, so neither the image's size nor the asked range shows here.
constexpr long kExtraRssLimitKib = 64 * 1024;

// The address sanitizer keeps freed blocks in a quarantine of up to 256 MiB,
// which a long run fills whatever it holds; the children run with a small one
// so that the peak shows what the program keeps.
struct SmallQuarantine {
  // An empty optional means the variable was not set, which differs from a variable set to an
  // empty text: the destructor removes it in the first case and restores it in the second.
  std::optional<std::string> saved;
  SmallQuarantine() {
    if (const char* v = std::getenv("ASAN_OPTIONS")) saved = v;
    const std::string options = (saved ? *saved + ":" : std::string()) + "quarantine_size_mb=1";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
  }
  ~SmallQuarantine() {
    if (saved) {
      ::setenv("ASAN_OPTIONS", saved->c_str(), 1);
    } else {
      ::unsetenv("ASAN_OPTIONS");
    }
  }
};

TEST(CliDiscDoc, LargeImageTakesLittleMemory) {
  kit::TempDir dir{"disc-doc-big"};
  // Made before the first run_cli call, since children inherit the environment when they start.
  // The --version baseline runs under the same setting, so the peaks can be compared.
  const SmallQuarantine quarantine;
  kit::Layout layout;
  const auto image = big_image(dir, layout);
  ASSERT_GT(fs::file_size(image), 4ull << 30);
  const auto own = run_cli({"--version"});
  ASSERT_GT(own.peak_rss_kib, 0);
  const std::uint64_t from = layout.area(false).audio_start;
  // Both ends of the range count, so from to from + 99,999 asks for 100,000 sectors. This run must
  // stay last and keep --json, because the output of the last run is parsed after the loop.
  const std::vector<std::vector<std::string>> runs = {
      {"disc-doc", image, "--out", (dir / "map.txt").string()},
      {"disc-doc", image, "--json"},
      {"disc-doc", image, "--json", "--from", std::to_string(from), "--to", std::to_string(from + 99'999)},
  };
  std::string last_out;
  for (const auto& args : runs) {
    const auto r = run_cli(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_LT(r.peak_rss_kib - own.peak_rss_kib, kExtraRssLimitKib) << args.size();
    last_out = r.out;
  }
  // The 5 added to the expected refusals are the first sectors of the sample's five tracks, which
  // are detailed without being asked for. The first stereo track's one also lies inside the asked
  // range and so counts twice.
  const auto j = nlohmann::json::parse(last_out);
  // The zero holes are no audio sectors: each asked one is a failure line.
  EXPECT_EQ(j["refusals"].get<std::uint64_t>(), 100'000u + 5u);
  EXPECT_TRUE(j["balances"].get<bool>());
}

}  // namespace

}  // namespace disc_doc_e2e_test
