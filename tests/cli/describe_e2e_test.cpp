// End-to-end rows for `orvisk-cli describe`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk_cli/cli.hpp"
#include "run_cli.hpp"

using cli_test::file_hash;
using cli_test::run_cli;
using orvisk::i18n::t_in;

namespace {

// Only the texts that later checks search for are set: album title, artist and one track title.
// The item number 1 makes the text a title, which the JSON test reads back as "title".
kit::DiscSpec stereo_only() {
  kit::DiscSpec d;
  d.master.texts = {kit::MasterStrings{"Stereo Album", "Some Artist"}};
  d.stereo->tracks[0].text = {{{1, "Only Track"}}};
  return d;
}

kit::DiscSpec ten_channels() {
  kit::DiscSpec d = stereo_only();
  d.master.channels.count = 10;
  return d;
}

// Members initialise in declaration order, so dir must stay first: the paths are built from it.
// missing is never written, so that opening it fails.
struct Fixture {
  kit::TempDir dir{"describe-e2e"};
  std::string stereo = (dir / "stereo.iso").string();
  std::string two = (dir / "two.iso").string();
  std::string ten = (dir / "ten.iso").string();
  std::string not_sacd = (dir / "not_sacd.iso").string();
  std::string raw2064 = (dir / "raw2064.iso").string();
  std::string missing = (dir / "missing.iso").string();
  std::string folder = dir.path().string();
  Fixture() {
    kit::write(stereo_only(), stereo);
    kit::write(kit::sample_disc(), two);
    kit::write(ten_channels(), ten);
    // 600 sectors of 2048 bytes reach past sector 510, where a SACD image keeps its SACDMTOC
    // signature, so the refusal comes from wrong content and not from a file that ends too early.
    std::ofstream(not_sacd, std::ios::binary) << std::string(600 * 2048, 'x');
    {
      std::ofstream o(raw2064, std::ios::binary);
      // In a 2064-byte sector a 12-byte header comes before the data, so the signature of sector
      // 510 lands at 510 * 2064 + 12 = 1,052,652. With 2048-byte sectors it would be at 1,044,480,
      // which lets the two layouts be told apart.
      o.seekp(510 * 2064 + 12);
      o.write("SACDMTOC", 8);
    }
    // The inner block has closed the stream, so its buffered bytes are in the file before it is
    // lengthened. The added bytes read as zeros.
    std::filesystem::resize_file(raw2064, 600 * 2064);
  }
};

// The static local is built on the first call and then shared by the tests that call fx(), so they
// must leave its images unchanged. A test that needs a different disc makes its own TempDir.
Fixture& fx() {
  static Fixture f;
  return f;
}

std::string line(const char* lang, const std::string& key, const std::string& rest = "") {
  return "describe: " + t_in(lang, key) + rest + "\n";
}

// The value of every track's "Indexes" row, in report order.
std::vector<std::string> index_lines(const std::string& report) {
  std::vector<std::string> values;
  std::istringstream in(report);
  for (std::string row; std::getline(in, row);) {
    // The prefix is 12 characters long, so the search for the value starts right behind it and
    // skips the padding that lines up the column.
    if (row.starts_with("    Indexes ")) values.push_back(row.substr(row.find_first_not_of(' ', 12)));
  }
  return values;
}

}  // namespace

// The exit code separates two kinds of refusal: 2 when the arguments are wrong, 1 when they are
// fine but the path gives no usable SACD image. stdout stays empty except in the row without a
// path, which prints the usage text there.
TEST(CliDescribe, RefusalRows) {
  auto& f = fx();
  const std::string usage = t_in("en", "cli.usage");
  struct Row {
    std::vector<std::string> args;
    std::string out, err;
    int code;
  };
  // Sentences written out here pin the English wording; those taken from the catalogue pin only
  // which message is chosen. In the last row the empty string takes the place of the path, so the
  // real image becomes the extra argument.
  const Row rows[] = {
      {{"describe"}, usage, line("en", "cli.describe_no_path") + "\n", 2},
      {{"describe", f.stereo, "--bogus"}, "", line("en", "cli.describe_unknown_flag", ": --bogus"), 2},
      {{"describe", "--help"}, "", line("en", "cli.describe_unknown_flag", ": --help"), 2},
      {{"describe", f.stereo, f.two}, "", line("en", "cli.describe_extra_argument", ": " + f.two), 2},
      {{"describe", f.stereo, "--json", "--ms"}, "",
       "describe: --ms changes nothing when --json is given - drop --ms\n", 2},
      {{"describe", f.not_sacd}, "", "describe: file not recognised as a SACD image\n", 1},
      {{"describe", f.raw2064}, "",
       "describe: file not recognised as a SACD image\ndescribe: " + t_in("en", "cli.hint_2064_convert") + "\n", 1},
      {{"describe", f.folder}, "",
       "describe: could not read the image: This is a folder, not a disc image - give the path of the .iso file "
       "inside it.\n",
       1},
      {{"describe", f.missing}, "",
       "describe: could not read the image: The file could not be found - it may have been moved or deleted.\n", 1},
      {{"--lang", "ru", "describe", f.not_sacd}, "", line("ru", "cli.describe_not_sacd"), 1},
      {{"describe", "", f.stereo}, "", line("en", "cli.describe_extra_argument", ": " + f.stereo), 2},
  };
  for (const auto& row : rows) {
    auto r = run_cli(row.args);
    EXPECT_EQ(r.code, row.code) << row.args.back();
    EXPECT_EQ(r.out, row.out) << row.args.back();
    EXPECT_EQ(r.err, row.err) << row.args.back();
  }
}

TEST(CliDescribe, ReportsAndLeavesTheImageAlone) {
  auto& f = fx();
  auto before = file_hash(f.two);
  auto summary = run_cli({"describe", f.two});
  ASSERT_EQ(summary.code, 0) << summary.err;
  EXPECT_EQ(summary.err, "");
  EXPECT_TRUE(summary.out.starts_with(f.two + "\n")) << summary.out;
  EXPECT_NE(summary.out.find("ORV-0001-1"), std::string::npos) << summary.out;
  // Texts are a section of their own.
  EXPECT_EQ(summary.out.find("Overture"), std::string::npos);

  // --full has to equal the four section flags together. The second call also puts the flags after
  // the path and repeats --links, so neither position nor repetition may change the report.
  auto full = run_cli({"describe", "--full", f.two});
  auto each = run_cli({"describe", f.two, "--tracks", "--text", "--flags", "--links", "--links"});
  EXPECT_EQ(full.code, 0);
  EXPECT_EQ(full.out, each.out);
  EXPECT_NE(full.out.find("Orvisk Sampler"), std::string::npos);
  EXPECT_NE(full.out.find("Overture"), std::string::npos);
  EXPECT_EQ(run_cli({"describe", "--text", f.two}).out.find("XXORV2400001"), std::string::npos);
  EXPECT_NE(run_cli({"describe", "--tracks", f.two}).out.find("XXORV2400001"), std::string::npos);
  // Index marks come from the Index_List that the describe command reads
  // again: the sample's second track (in both areas) has two, shown from the
  // track's start, in frames or with --ms in milliseconds.
  const auto ms = run_cli({"describe", "--full", "--ms", f.two});
  EXPECT_NE(full.out, ms.out);
  // One entry for each track, area after area: three tracks in the first area and two in the
  // second, which puts the second tracks at places 2 and 5. 00:10:00 is 10 seconds and frame 0,
  // the same moment as 00:10.000 with --ms.
  const std::vector<std::string> frames{"none", "2: 00:00:00, 00:10:00", "none", "none", "2: 00:00:00, 00:10:00"};
  EXPECT_EQ(index_lines(full.out), frames);
  const std::vector<std::string> millis{"none", "2: 00:00.000, 00:10.000", "none", "none",
                                        "2: 00:00.000, 00:10.000"};
  EXPECT_EQ(index_lines(ms.out), millis);

  auto ru = run_cli({"describe", f.two, "--lang", "ru", "--full"});
  EXPECT_EQ(ru.code, 0);
  EXPECT_NE(ru.out, full.out);
  EXPECT_NE(ru.out.find("Orvisk Sampler"), std::string::npos);
  EXPECT_EQ(file_hash(f.two), before);
}

TEST(CliDescribe, JsonParsesAndIgnoresSections) {
  auto& f = fx();
  auto r = run_cli({"describe", "--json", f.two});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(r.out.ends_with("}\n"));
  auto j = nlohmann::json::parse(r.out);
  // Checked before the lookup because operator[] on a non-const json object adds a missing key as
  // null instead of failing.
  ASSERT_TRUE(j.contains("areas"));
  EXPECT_EQ(j["areas"].size(), 2u);
  EXPECT_EQ(run_cli({"describe", "--json", "--full", f.two}).out, r.out);
  EXPECT_EQ(run_cli({"describe", "--json", f.stereo}).code, 0);
}

TEST(CliDescribe, WarnsAboutMoreThanEightTextChannels) {
  auto r = run_cli({"describe", fx().ten});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err,
            "Warning: the disc declares 10 text channels, the spec allows at most 8 - the extras are not shown.\n");
}

namespace {
// Bytes this process has read through read(2) and friends so far.
unsigned long long bytes_read_so_far() {
  // Each line is a name with its colon and a number, hence the comparison with "rchar:". That
  // counter includes bytes served from the page cache, so it does not matter whether the image
  // just written is still in memory. Without such a line the result is 0.
  std::ifstream io("/proc/self/io");
  std::string key;
  unsigned long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}
}  // namespace

// The command runs inside the test process, so that the process's own read counter can be sampled
// right before and right after the call.
TEST(CliDescribe, LargeImageIsDescribedWithoutReadingItsAudio) {
  kit::TempDir dir{"describe-big"};
  kit::DiscSpec d = kit::sample_disc();
  // About 4.5 GiB of audio, written as holes.
  d.stereo->tracks[0].sectors = 1'200'000;
  // Two areas of 1,200,000 sectors of 2048 bytes make 4,915,200,000 bytes, more than the
  // 4,294,967,296 that 32 bits can count. The size check below includes the holes, as file_size
  // gives the length and not the disk space used.
  d.multichannel->tracks[0].sectors = 1'200'000;
  d.stereo->fill_audio = false;
  d.multichannel->fill_audio = false;
  auto path = (dir / "big.iso").string();
  kit::write(d, path);
  ASSERT_GT(std::filesystem::file_size(path), 4ull << 30);

  char *out_buf = nullptr, *err_buf = nullptr;
  size_t out_len = 0, err_len = 0;
  auto saved = orvisk_cli::streams();
  orvisk_cli::streams().out = open_memstream(&out_buf, &out_len);
  orvisk_cli::streams().err = open_memstream(&err_buf, &err_len);
  auto before = bytes_read_so_far();
  int code = orvisk_cli::run({"orvisk-cli", "describe", "--full", path});
  auto read = bytes_read_so_far() - before;
  // open_memstream makes the buffer and its length valid only on a flush or close, so the streams
  // are closed before out is built. The buffers belong to the caller, hence the free calls after
  // the copy.
  std::fclose(orvisk_cli::streams().out);
  std::fclose(orvisk_cli::streams().err);
  orvisk_cli::streams() = saved;
  std::string out(out_buf, out_len);
  std::free(out_buf);
  std::free(err_buf);

  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("Overture"), std::string::npos);
  // The head, the TOC blocks and the three lists per area: a few MiB at most.
  EXPECT_LT(read, 8ull << 20);
}

TEST(CliDescribe, RefusesWhatIsNotARegularFileWithoutBlocking) {
  kit::TempDir dir{"describe-special"};
  const auto fifo = (dir / "f.iso").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A plain open of a FIFO without a writer would wait here for ever.
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    for (const char* lang : {"en", "ru"}) {
      auto r = run_cli({"--lang", lang, "describe", path});
      EXPECT_EQ(r.code, 1) << path;
      EXPECT_EQ(r.out, "") << path;
      EXPECT_EQ(r.err, line(lang, "cli.describe_could_not_read_image",
                            ": " + t_in(lang, "diag.path_is_not_a_regular_file")))
          << path;
    }
  }
  // In the loop both sides come from the catalogue, so a changed sentence would still match
  // itself. This check pins the English wording.
  EXPECT_EQ(t_in("en", "diag.path_is_not_a_regular_file"),
            "This is not a regular file (a pipe, a device or a socket), not a disc image - give the path of an .iso "
            "file.");
}

TEST(CliDescribe, InputOutputErrorsCarryTheSystemsText) {
  kit::TempDir dir{"describe-io"};
  // The two links point at each other, so the path never resolves and the system answers ELOOP, 40
  // on Linux. A link may be made before its target exists.
  const auto loop = dir / "loop.iso";
  std::filesystem::create_symlink(dir / "back.iso", loop);
  std::filesystem::create_symlink(loop, dir / "back.iso");
  // 300 letters and the extension make 304 bytes, above the usual limit of 255 for one name, so
  // the system answers ENAMETOOLONG, 36 on Linux.
  const std::string long_name = (dir / (std::string(300, 'n') + ".iso")).string();
  struct Row {
    std::string path;
    std::string en;
  };
  const Row rows[] = {
      {loop.string(), "Could not access the file: Too many levels of symbolic links (error code 40)."},
      {long_name, "Could not access the file: File name too long (error code 36)."},
  };
  for (const auto& row : rows) {
    auto r = run_cli({"describe", row.path});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "describe: could not read the image: " + row.en + "\n");
    auto ru = run_cli({"--lang", "ru", "describe", row.path});
    EXPECT_EQ(ru.code, 1);
    EXPECT_NE(ru.err.find(t_in("ru", "cli.describe_could_not_read_image")), std::string::npos) << ru.err;
    EXPECT_NE(ru.err.find("(код ошибки "), std::string::npos) << ru.err;
  }
}

TEST(CliDescribe, JsonCarriesTheDiscsExactTextAndStaysTerminalSafe) {
  kit::TempDir dir{"describe-controls"};
  // The CSI byte and the 31m after it stand in two adjacent literals because a hex escape takes in
  // all hex digits that follow: in one literal, 3 and 1 would become part of the escape.
  kit::DiscSpec d;
  // Latin-1 bytes 0x85 (NEL), 0x9B (CSI) and 0x1B (ESC): characters a terminal
  // acts on.
  d.master.texts = {kit::MasterStrings{"Next\x85Line \x9B" "31m red \x1B[2J", "Artist"}};
  d.stereo->tracks[0].text = {{{1, "Tab\tand\x9D"}}};
  const auto path = (dir / "controls.iso").string();
  kit::write(d, path);

  auto r = run_cli({"describe", "--json", path});
  ASSERT_EQ(r.code, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["master_text"][0]["album_title"], "Next\u0085Line \u009b31m red \u001b[2J");
  EXPECT_EQ(j["areas"][0]["tracks"][0]["title"], "Tab\tand\u009d");
  // Nothing a terminal acts on reaches it raw: C1 and ESC only as escapes.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  // In UTF-8 the characters U+0080 to U+009F are the byte 0xC2 followed by 0x80 to 0x9F. The pair
  // is searched for because bytes of that range also occur inside other characters.
  for (unsigned char c1 = 0x80; c1 <= 0x9F; ++c1) {
    EXPECT_EQ(r.out.find(std::string("\xC2") + static_cast<char>(c1)), std::string::npos) << int(c1);
  }
  EXPECT_NE(r.out.find(R"("album_title": "Next\u0085Line \u009b31m red \u001b[2J")"), std::string::npos) << r.out;
  // The report shows the same text through the terminal filter.
  auto report = run_cli({"describe", "--text", path});
  EXPECT_NE(report.out.find("Next[U+0085]Line [U+009B]31m red [ESC][2J"), std::string::npos) << report.out;
}

TEST(CliDescribe, SectionsShowWhatTheUsageTextSays) {
  auto& f = fx();
  const auto has = [](const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
  };
  // The newline ends the match, so a heading TRACK 10 would not count as track 1.
  const std::string track1 = "TRACK 1\n";
  const std::string isrc = "    " + t_in("en", "report.tr.isrc");
  const std::string on_disc = "    " + t_in("en", "report.tr.on_disc");
  const std::string mute = "  Area_Mute [AMF1..4]";

  // The summary: version, disc in set, catalog numbers, genres, date, areas,
  // and per area sound, tracks, total time and languages; no titles, artists
  // or track list.
  auto summary = run_cli({"describe", f.stereo}).out;
  for (const char* key : {"report.version", "report.disc_in_set", "report.catalog", "report.genres", "report.date",
                          "describe.areas", "report.sound", "report.track_count", "report.total_time",
                          "report.languages"}) {
    EXPECT_TRUE(has(summary, t_in("en", key))) << key << "\n" << summary;
  }
  for (const std::string& absent : {std::string("Stereo Album"), std::string("Some Artist"),
                                    std::string("Only Track"), track1, isrc, on_disc, mute}) {
    EXPECT_FALSE(has(summary, absent)) << absent << "\n" << summary;
  }

  // --tracks: each track with times, ISRC, genre, marks; no addresses.
  auto tracks = run_cli({"describe", "--tracks", f.stereo}).out;
  EXPECT_TRUE(has(tracks, track1));
  EXPECT_TRUE(has(tracks, isrc));
  EXPECT_TRUE(has(tracks, "    " + t_in("en", "report.tr.marks")));
  EXPECT_FALSE(has(tracks, on_disc));
  EXPECT_FALSE(has(tracks, "Only Track"));

  // --text: titles and artists.
  auto text = run_cli({"describe", "--text", f.stereo}).out;
  for (const char* shown : {"Stereo Album", "Some Artist", "Only Track"}) EXPECT_TRUE(has(text, shown)) << shown;

  // --flags: the disc's and areas' fields; a track's only beside a track section.
  auto flags = run_cli({"describe", "--flags", f.stereo}).out;
  EXPECT_TRUE(has(flags, mute));
  EXPECT_FALSE(has(flags, on_disc));
  EXPECT_TRUE(has(run_cli({"describe", "--flags", "--tracks", f.stereo}).out, on_disc));
}
