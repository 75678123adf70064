#pragma once
// Running work on the window's main loop from any thread. GTK and WebKit may
// be touched only there; commands answer and send events from worker threads.
#include <functional>

namespace orvisk::gtk {

// Runs `work` once on the main loop's thread: at once when called there,
// within a turn of the loop; otherwise queued to the loop (the default main
// context), never run on the calling thread.
void on_main(std::function<void()> work);

// Runs everything already queued on the main loop, without waiting for more.
void drain_main();

}  // namespace orvisk::gtk
