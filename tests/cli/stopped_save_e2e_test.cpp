// Saves that were stopped, through the real program. `verify --recheck`
// after an edit killed at each of its writes confirms the save only when
// every sector the edit was writing holds the new bytes; a torn write (some
// copies of the tables new, some old) is named by its sectors, the exit code
// is 1 and the marker stays. The copies a stopped save leaves are named and
// removed by the next re-check or save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "run_cli.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/marker.hpp"

namespace {

namespace fs = std::filesystem;
namespace fault = sacd_core::io::fault;
using cli_test::run_cli;

const std::vector<std::string> EDIT = {"--set", "album-title", "A Title Written Under Fire"};

kit::DiscSpec disc() {
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel.reset();
  return spec;
}

// The edit run in a child of this process with a kill armed at the run
// number `k` of `step` (a killed write has written part of its bytes); true
// when the kill came before the edit ended.
bool edit_killed_at(const fs::path& image, fault::Step step, std::size_t k) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    fault::arm({step, 0, step == fault::Step::Write ? 700u : 0u, k, fault::Action::Kill});
    std::vector<std::string> args = {"edit", image.string()};
    args.insert(args.end(), EDIT.begin(), EDIT.end());
    (void)cli_test::run_in_process(args);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

TEST(RecheckTornWrite, OnlyTheWholePlannedImageIsConfirmed) {
  kit::TempDir dir{"recheck-torn"};
  const fs::path original = dir / "original.iso";
  kit::write(disc(), original);
  // The image a finished edit leaves.
  const fs::path finished = dir / "finished.iso";
  fs::copy_file(original, finished);
  {
    std::vector<std::string> args = {"edit", finished.string()};
    args.insert(args.end(), EDIT.begin(), EDIT.end());
    const auto r = run_cli(args);
    ASSERT_EQ(r.code, 0) << r.err;
  }
  const std::string old_bytes = kit::read_file(original);
  const std::string new_bytes = kit::read_file(finished);

  // The torn verdict up to the sectors it names.
  const std::string torn_template = orvisk::i18n::t_in("en", "writeback.recheck_not_as_planned");
  const std::string torn_head = torn_template.substr(0, torn_template.find("{sectors}"));
  bool saw_torn = false;
  bool saw_whole = false;
  // Killed in a write, the image is torn; killed in the flush after the last
  // write, it holds the whole new image with the marker still beside it.
  for (const auto& [step, name] : {std::pair{fault::Step::Write, "write"}, std::pair{fault::Step::Sync, "flush"}}) {
    for (std::size_t k = 0;; ++k) {
      SCOPED_TRACE(std::string("killed at ") + name + " #" + std::to_string(k));
      kit::TempDir run_dir{"recheck-torn-run"};
      const fs::path image = run_dir / "disc.iso";
      fs::copy_file(original, image);
      if (!edit_killed_at(image, step, k)) break;
      const fs::path marker = sacd_core::marker::marker_path(image);
      if (!fs::exists(marker)) continue;  // killed before the write began: nothing to re-check
      const std::string left = kit::read_file(image);
      const auto r = run_cli({"verify", image.string(), "--recheck"});
      if (left == new_bytes) {
        saw_whole = true;
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(orvisk::i18n::t_in("en", "writeback.recheck_ok_planned")), std::string::npos) << r.out;
      } else {
        // Old bytes throughout or a torn mixture: either way not the planned image.
        saw_torn |= left != old_bytes;
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(torn_head), std::string::npos) << r.out;
      }
      EXPECT_TRUE(fs::exists(marker));
      EXPECT_EQ(kit::read_file(image), left);  // the re-check only reads
    }
  }
  EXPECT_TRUE(saw_torn);
  EXPECT_TRUE(saw_whole);
}

namespace {

// The id of a process that has ended: a child made and reaped here.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace

// What a save stopped before its marker existed leaves: the rebuilt image's
// copy (and its scratch file) and a backup folder without its manifest. The
// next re-check and the next save name them and remove the copies of a
// process that has ended; the copy of a running process and the backup
// folder stay.
TEST(StoppedSaveLeftovers, TheNextRecheckOrSaveNamesThemAndRemovesTheCopies) {
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"verify", "--recheck"}, std::vector<std::string>{"edit", "--set", "album-title", "New"}}) {
    SCOPED_TRACE(command[0]);
    kit::TempDir dir{"stopped-save"};
    const fs::path image = dir / "disc.iso";
    kit::write(disc(), image);
    const std::string gone = "disc.iso.grown-" + std::to_string(ended_process()) + "-0-1765000000000000000";
    const std::string running = "disc.iso.grown-" + std::to_string(::getpid()) + "-3-1765000000000000000";
    const std::string copy(40'000, 'c');
    kit::write_file(dir / gone, copy);
    kit::write_file(dir / (gone + ".partial"), copy);
    kit::write_file(dir / running, copy);
    fs::create_directory(dir / "backup_20261215-201500");
    kit::write_file(dir / "backup_20261215-201500" / "original.iso", copy);
    // Another image's copy is not this image's business.
    const std::string other = "other.iso.grown-" + std::to_string(ended_process()) + "-0-1";
    kit::write_file(dir / other, copy);

    std::vector<std::string> args = {command[0], image.string()};
    args.insert(args.end(), command.begin() + 1, command.end());
    const auto r = run_cli(args);
    const auto removed = [&](const std::string& name) {
      return orvisk::i18n::t_args("writeback.leftover_copy_removed",
                                  {{"path", (dir / name).string()}, {"bytes", std::to_string(copy.size())}});
    };
    EXPECT_NE(r.out.find(removed(gone)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(removed(gone + ".partial")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(orvisk::i18n::t_args("writeback.leftover_backup_without_manifest",
                                              {{"path", (dir / "backup_20261215-201500").string()},
                                               {"bytes", std::to_string(copy.size())}})),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(running), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(other), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / gone));
    EXPECT_FALSE(fs::exists(dir / (gone + ".partial")));
    EXPECT_EQ(kit::read_file(dir / running), copy);
    EXPECT_EQ(kit::read_file(dir / other), copy);
    EXPECT_EQ(kit::read_file(dir / "backup_20261215-201500" / "original.iso"), copy);
  }
}
