// orvisk-serve: the desktop program's page and commands over HTTP on
// 127.0.0.1, for tests that drive the page with a headless browser. It prints
// the page's address (with its random token) on standard output and serves
// until it is sent SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <thread>

#include "orvisk_bridge/bridge.hpp"
#include "sacd_core/base/cpu.hpp"
#include "server.hpp"

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: orvisk-serve\n");
    return 2;
  }
  if (auto missing = sacd_core::cpu::missing(); !missing.empty()) {
    std::fprintf(stderr, "%s\n", sacd_core::cpu::message("orvisk-serve", missing).c_str());
    return 1;
  }
  orvisk::bridge::start_up();

  // The signals are taken by a thread of their own, which stops the server.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  orvisk::serve::Server server;
  if (!server.bind()) {
    std::fprintf(stderr, "orvisk-serve: no port of 127.0.0.1 could be bound\n");
    return 1;
  }
  std::printf("%s\n", server.page_url().c_str());
  std::fflush(stdout);

  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.stop();
  });
  server.run();
  // run() also ends when the server fails; wake the waiter so it can end too.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}
