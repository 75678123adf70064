// The check of extracted files: which files are found, how each is read and
// judged, and what the summary records.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../sacd_core/conformance/extracted_fixture.hpp"
#include "lang_guard.hpp"
#include "orvisk/verify_report.hpp"

namespace {

namespace vr = orvisk::verify_report;
namespace fs = std::filesystem;
using xf::Bytes;

// A temporary folder with a sample disc image in it. `dir` must stay declared before `image`,
// whose initializer uses it, and both are ready when the constructor's body writes the image.
struct Scene {
  kit::TempDir dir{"orvisk-verify"};
  fs::path image = dir / "disc.iso";
  Scene() { kit::save(kit::build(kit::sample_disc()).bytes, image); }
  fs::path folder(const std::string& name) {
    fs::create_directories(dir / name);
    return dir / name;
  }
};

void put(const fs::path& p, const Bytes& b) { container_test::write_bytes(p, b); }

Bytes dsf() { return xf::dsf_bytes(xf::tagged(2)); }
Bytes dff() { return container_test::track_bytes(xf::tagged(2), false, 2, std::nullopt); }

// An Edited Master of 160 frames with two tracks: the first starts at frame 0, the second at 80,
// and the stop is at 160. `tags` sets only the number of ID3 tags, titled "Track 1", "Track 2" and
// so on, so master(1) has fewer tags than tracks.
Bytes master(int tags) {
  container_test::EmSpec s;
  s.frames = 160;
  s.markers = {xf::marker_at(0, xf::MarkType::ProgramStart), xf::marker_at(0, xf::MarkType::TrackStart),
               xf::marker_at(80, xf::MarkType::TrackStart), xf::marker_at(160, xf::MarkType::TrackStop)};
  for (int i = 0; i < tags; ++i) {
    sacd_core::audio::container::id3v2::Id3v2Builder b;
    b.add_text({'T', 'I', 'T', '2'}, "Track " + std::to_string(i + 1));
    s.tags.id3_tags.push_back(b);
  }
  return container_test::em_bytes(s);
}

// Keeps the order of the summary, so comparing the result checks the sorting as well as the set of
// files.
std::vector<std::string> names(const vr::VerifySummary& s) {
  std::vector<std::string> out;
  for (const auto& f : s.files) out.push_back(f.name);
  return out;
}

// Byte order puts "B.dff" (0x42) before "a.DSF" (0x61); an order that ignores case would turn them
// round. The extension counts in either case, and notes.txt and .dsf are left out without becoming
// obstacles.
TEST(VerifyReport, FindsDsfAndDffFilesInByteOrder) {
  app_test::Lang guard("en");
  Scene s;
  const auto f = s.folder("album");
  put(f / "a.DSF", dsf());
  put(f / "B.dff", dff());
  put(f / "notes.txt", {1, 2, 3});
  put(f / ".dsf", dsf());
  const auto sum = vr::verify_extracted_report(s.image, std::vector<fs::path>{f});
  EXPECT_EQ(names(sum), (std::vector<std::string>{"B.dff", "a.DSF"}));
  EXPECT_TRUE(sum.obstacles.empty());
  EXPECT_EQ(sum.with_problems, 0U);
  EXPECT_EQ(sum.unreadable, 0U);
  for (const auto& file : sum.files) {
    // Taking front() in the message is sound because gtest evaluates the streamed part only when
    // the check fails, which is when the list has an entry.
    EXPECT_TRUE(file.problems.empty()) << file.name << ": " << file.problems.front();
    EXPECT_GT(file.passed, 0U);
    EXPECT_EQ(file.path, (f / file.name).string());
  }
}

// Files with a matching name are listed even when they are no regular files, so a user learns of
// them instead of missing them silently. Each such entry gets one sentence as its only problem and
// passes no check.
TEST(VerifyReport, WhatCannotBeReadIsReportedAsUnreadable) {
  app_test::Lang guard("en");
  Scene s;
  const auto f = s.folder("album");
  fs::create_directory(f / "x.dsf");
  put(f / "real.dsf", dsf());
  // The link's target is a good file that passes under its own name, so link.dsf is unreadable for
  // being a link and not for its content.
  fs::create_symlink(f / "real.dsf", f / "link.dsf");
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the test
  // here.
  ASSERT_EQ(::mkfifo((f / "pipe.dff").c_str(), 0600), 0);
  // An Edited Master cut inside its audio: its LSCO tells what it was.
  const Bytes em = master(1);
  put(f / "cut.dff", Bytes(em.begin(), em.begin() + static_cast<std::ptrdiff_t>(em.size() / 2)));
  const auto sum = vr::verify_extracted_report(s.image, std::vector<fs::path>{f});
  ASSERT_EQ(names(sum), (std::vector<std::string>{"cut.dff", "link.dsf", "pipe.dff", "real.dsf", "x.dsf"}));
  const std::string unreadable = "the file could not be read - it may be incomplete or damaged";
  const std::string em_unreadable =
      "the edit master cannot be read: the file was not written completely or was changed after extraction. Extract "
      "it again; if this line is still here after that, it is a program error.";
  // The numbers are positions in the sorted list just asserted. Position 3, real.dsf, is absent
  // because it is the one file that reads well; it is checked after the loop.
  const std::pair<std::size_t, std::string> rows[] = {{0, em_unreadable}, {1, unreadable}, {2, unreadable}, {4, unreadable}};
  for (const auto& [i, sentence] : rows) {
    const auto& file = sum.files[i];
    EXPECT_EQ(file.problems, std::vector<std::string>{sentence}) << file.name;
    EXPECT_EQ(file.report.text, "  * " + sentence + "\n") << file.name;
    EXPECT_EQ(file.passed, 0U);
  }
  EXPECT_TRUE(sum.files[3].problems.empty());
  EXPECT_EQ(sum.unreadable, 4U);
  // Equal to the unreadable count: an unreadable file is counted among those with problems too.
  EXPECT_EQ(sum.with_problems, 4U);
}

// Both files hold the same two tracks and differ only in their tags, so a difference in passed
// checks comes from the tags. "one.dff" sorts before "two.dff" and is therefore files[0].
TEST(VerifyReport, AnEditMasterWithSeveralTagsGivesTheChecksNoTag) {
  app_test::Lang guard("en");
  Scene s;
  const auto f = s.folder("em");
  put(f / "one.dff", master(1));
  put(f / "two.dff", master(2));
  const auto sum = vr::verify_extracted_report(s.image, std::vector<fs::path>{f});
  ASSERT_EQ(sum.files.size(), 2U);
  for (const auto& file : sum.files) EXPECT_TRUE(file.problems.empty()) << file.name << ": " << file.problems.front();
  // The tag checks run only on the file with one tag: all pass there but the
  // TXXX layout rule, which has no TXXX frame to judge.
  EXPECT_EQ(sum.files[0].passed, sum.files[1].passed + 18) << sum.files[0].report.text << sum.files[1].report.text;
  // The title of the second tag still reaches the report, even though the tag checks are skipped
  // for this file.
  EXPECT_NE(sum.files[1].report.text.find("TRACK 2 - Track 2"), std::string::npos) << sum.files[1].report.text;
}

// The missing folder is given first, so finding a.dsf in the second shows that the run went on
// after recording the obstacle.
TEST(VerifyReport, AMissingFolderIsAnObstacleAndTheNextOneIsChecked) {
  Scene s;
  const auto f = s.folder("album");
  put(f / "a.dsf", dsf());
  const auto sum = vr::verify_extracted_report(s.image, std::vector<fs::path>{s.dir / "missing", f});
  ASSERT_EQ(sum.obstacles.size(), 1U);
  const auto* o = std::get_if<vr::FolderUnreadable>(&sum.obstacles[0]);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->folder, (s.dir / "missing").string());
  EXPECT_EQ(o->error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(names(sum), std::vector<std::string>{"a.dsf"});
}

// The folder passed along is missing as well. Had it been listed, a FolderUnreadable would stand
// beside the image's obstacle; exactly one obstacle proves the refusal came first.
TEST(VerifyReport, AnImageThatIsNotSacdIsRefusedBeforeAnyFolderIsListed) {
  Scene s;
  // Overwrites the sample disc with zeros: the file still opens but is no SACD image. The second
  // call below uses a path that does not exist and must end in the same kind of obstacle.
  put(s.image, Bytes(4096, 0));
  const auto sum = vr::verify_extracted_report(s.image, std::vector<fs::path>{s.dir / "missing"});
  ASSERT_EQ(sum.obstacles.size(), 1U);
  const auto* o = std::get_if<vr::ImageNotOpened>(&sum.obstacles[0]);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->error, sacd_core::error::SacdError(sacd_core::error::SacdError::NotSacd{}));
  EXPECT_TRUE(sum.files.empty());
  const auto gone = vr::verify_extracted_report(s.dir / "none.iso", std::vector<fs::path>{s.dir.path()});
  ASSERT_EQ(gone.obstacles.size(), 1U);
  EXPECT_TRUE(std::holds_alternative<vr::ImageNotOpened>(gone.obstacles[0]));
}

// The walk starts at level 1 in a folder named for its depth. With 20 folders "d" below it the
// file is found; with 21 it lies one level too deep and the result stays empty, without an error.
TEST(VerifyReport, NestedFoldersAreFoundTwentyLevelsDownAndNotThroughLinks) {
  kit::TempDir dir("orvisk-walk");
  for (int depth : {20, 21}) {
    fs::path p = dir / std::to_string(depth);
    for (int i = 0; i < depth; ++i) p /= "d";
    fs::create_directories(p);
    // One byte is enough, as the walk goes by file names and does not judge content.
    put(p / "t.dsf", {0});
    std::vector<fs::path> found;
    vr::nested_audio_folders::walk(dir / std::to_string(depth), 1, found);
    EXPECT_EQ(found.size(), depth == 20 ? 1U : 0U) << depth;
  }
  fs::create_directories(dir / "real" / "inner");
  put(dir / "real" / "inner" / "t.dff", {0});
  fs::create_directories(dir / "top");
  fs::create_directory_symlink(dir / "real", dir / "top" / "link");
  std::vector<fs::path> found;
  // Below `top` there is only the link, so the empty result shows that the walk does not enter it,
  // though a .dff file lies two levels behind it.
  vr::nested_audio_folders::walk(dir / "top", 1, found);
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(vr::nested_audio_folders::holds_dsd_files(dir / "real" / "inner"));
  // Only files directly in the folder count: `real` has its .dff one level down, in `inner`.
  EXPECT_FALSE(vr::nested_audio_folders::holds_dsd_files(dir / "real"));
}

// Compares the keys as a sequence. A JSON object that sorts its keys would give "files",
// "unreadable", "withProblems" and fail here.
TEST(VerifyReport, JsonKeepsTheWindowsMemberOrder) {
  app_test::Lang guard("en");
  Scene s;
  const auto f = s.folder("album");
  put(f / "a.dsf", dsf());
  const auto j = vr::verify_extracted_report(s.image, std::vector<fs::path>{f}).to_json();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"files", "withProblems", "unreadable"}));
  keys.clear();
  for (const auto& [k, v] : j["files"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "passed", "problems", "undecided", "report"}));
}

// A name needs something before the dot, so ".dsf" fails, and the last extension decides, so
// "a.b.dff" passes. Letter case does not matter.
TEST(VerifyReport, ExtensionRule) {
  const std::pair<const char*, bool> rows[] = {{"a.dsf", true}, {"a.DFF", true}, {"a.DsF", true}, {".dsf", false},
                                               {"..", false},    {"a.dsff", false}, {"a.df", false}, {"dsf", false},
                                               {"a.b.dff", true}};
  for (const auto& [name, want] : rows) EXPECT_EQ(vr::is_dsd_file_name(name), want) << name;
}

}  // namespace
