#pragma once
// Running work on the window's main loop from any thread. GTK and WebKit may
// be touched only there; commands answer and send events from worker threads.
#include <functional>

namespace orvisk::gtk {

// Queues `work` to run once on the main loop (the default main context).
void on_main(std::function<void()> work);

// Runs everything already queued on the main loop, without waiting for more.
void drain_main();

}  // namespace orvisk::gtk
