#pragma once
// orvisk-serve's HTTP side: the embedded page, the command bridge and the
// event stream on 127.0.0.1, behind a random token, plus the hooks a test
// uses in place of a person (picker answers, dropped files, a held answer).
//
// Every request must name the token as the first path segment (401 without
// it), carry the server's own Host (421 otherwise, against DNS rebinding) and,
// when it has an Origin, the server's own origin (403 otherwise).
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvisk_bridge/bridge.hpp"

namespace httplib {
class Server;
}

namespace orvisk::serve {

class Server : public bridge::Shell {
 public:
  Server();
  ~Server() override;

  // Binds to a free port of 127.0.0.1; false when none could be had.
  bool bind();
  int port() const { return port_; }
  // The page's address, token included.
  std::string page_url() const;
  // Serves until stop() (from another thread).
  void run();
  void stop();

  // bridge::Shell
  void emit(std::string_view event, std::string_view payload_json) override;
  std::optional<std::string> pick_iso() override;
  std::optional<std::string> pick_folder(std::string_view title) override;
  // Opens nothing: the address is kept for the test to read.
  std::expected<void, std::string> open_url(const std::string& url) override;

 private:
  struct Stream {
    std::deque<std::string> queue;
  };
  void routes();
  std::optional<std::string> next_pick();

  std::unique_ptr<httplib::Server> http_;
  std::string token_;
  int port_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::list<std::shared_ptr<Stream>> streams_;
  std::deque<std::optional<std::string>> picks_;
  std::vector<std::string> opened_;
  std::string held_command_;
  bool hold_reply_ = false;  // the held call runs its body and waits with its reply
  bool holding_ = false;

  std::unique_ptr<bridge::Bridge> bridge_;
};

}  // namespace orvisk::serve
