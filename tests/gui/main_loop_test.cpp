// The window's work queued onto its main loop runs on the loop's thread, never
// on the thread that queued it (a command's worker).
#include "main_loop.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(OnMain, WorkFromAWorkerRunsOnTheLoopsThreadEvenWhileTheLoopIsNotTurning) {
  // Nothing holds the main loop now, as between two of its turns: a worker's
  // work waits for the loop all the same.
  std::thread::id ran_on;
  bool ran = false;
  std::thread worker([&] {
    orvisk::gtk::on_main([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  EXPECT_FALSE(ran) << "the work ran on the worker that queued it";
  orvisk::gtk::drain_main();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(OnMain, WorkFromTheLoopsOwnTurnRunsAtOnce) {
  bool ran = false;
  bool at_once = false;
  struct Turn {
    bool* ran;
    bool* at_once;
  } turn{&ran, &at_once};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Turn*>(data);
        orvisk::gtk::on_main([t] { *t->ran = true; });
        *t->at_once = *t->ran;
        return G_SOURCE_REMOVE;
      },
      &turn);
  orvisk::gtk::drain_main();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(at_once);
}

}  // namespace
