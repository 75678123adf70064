#include "server.hpp"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/random.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

#include "orvisk/sacd/trevane/writeback.hpp"
#include "orvisk_frontend/assets.hpp"
#include "sacd_core/conformance/registry.hpp"

namespace orvisk::serve {
namespace {

using namespace std::chrono_literals;

constexpr const char* CSP =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "font-src 'self'; frame-src 'none'; child-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// 128 random bits as 32 hexadecimal digits.
std::string new_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("no random bytes for the token");
    got += std::size_t(n);
  }
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

// Compares in time that does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// A test's path: {"path": text} or {"hex": bytes as hexadecimal} (for names
// that are not UTF-8); null stands for a cancelled dialog.
std::optional<std::string> test_path(const nlohmann::json& j) {
  if (j.is_object() && j.contains("path") && j["path"].is_string()) return j["path"].get<std::string>();
  if (j.is_object() && j.contains("hex") && j["hex"].is_string()) {
    const auto hex = j["hex"].get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
  }
  return std::nullopt;
}

void reply_json(httplib::Response& res, const std::string& json) {
  res.set_header("Cache-Control", "no-store");
  res.set_content(json, "application/json");
}

}  // namespace

Server::Server() : http_(std::make_unique<httplib::Server>()), token_(new_token()) {
  bridge_ = std::make_unique<bridge::Bridge>(*this);
  routes();
}

Server::~Server() {
  stop();
  bridge_.reset();
}

bool Server::bind() {
  port_ = http_->bind_to_any_port("127.0.0.1");
  return port_ > 0;
}

std::string Server::page_url() const { return fmt::format("http://127.0.0.1:{}/{}/index.html", port_, token_); }

void Server::run() { http_->listen_after_bind(); }

void Server::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  http_->stop();
}

void Server::emit(std::string_view event, std::string_view payload_json) {
  const std::string data = fmt::format("{{\"event\":{},\"payload\":{}}}", nlohmann::json(std::string(event)).dump(),
                                       payload_json.empty() ? "null" : payload_json);
  {
    std::lock_guard lock(mutex_);
    for (auto& s : streams_) s->queue.push_back(data);
  }
  changed_.notify_all();
}

std::optional<std::string> Server::next_pick() {
  std::lock_guard lock(mutex_);
  if (picks_.empty()) return std::nullopt;
  auto answer = std::move(picks_.front());
  picks_.pop_front();
  return answer;
}

std::optional<std::string> Server::pick_iso() { return next_pick(); }

std::optional<std::string> Server::pick_folder(std::string_view) { return next_pick(); }

std::optional<std::string> Server::pick_new_iso(std::string_view, std::string_view) { return next_pick(); }

std::expected<void, std::string> Server::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
  return {};
}

void Server::routes() {
  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Host") != fmt::format("127.0.0.1:{}", port_)) {
      res.status = 421;
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string_view path = req.path;
    const bool token_ok = path.size() > token_.size() + 1 && path[0] == '/' && path[token_.size() + 1] == '/' &&
                          same_secret(path.substr(1, token_.size()), token_);
    if (!token_ok) {
      res.status = 401;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != fmt::format("http://127.0.0.1:{}", port_)) {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The page's command calls: the command's name in the query, its
  // arguments' JSON text as the body, handed to the bridge as they came.
  http_->Post(R"(/[0-9a-f]+/invoke)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.get_param_value("name");
    // The one call a test holds back waits until it is released: before its
    // body runs, or with its reply once the body has answered.
    bool hold_reply = false;
    const auto wait_for_release = [&](std::unique_lock<std::mutex>& lock) {
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return stopping_ || !holding_; });
    };
    {
      std::unique_lock lock(mutex_);
      if (!held_command_.empty() && held_command_ == name) {
        held_command_.clear();
        hold_reply = hold_reply_;
        if (!hold_reply) wait_for_release(lock);
      }
    }
    auto answer = std::make_shared<std::promise<bridge::Reply>>();
    auto reply = answer->get_future();
    const bool handled = bridge_->handle(name, req.body, [answer](bridge::Reply r) { answer->set_value(std::move(r)); });
    bridge::Reply r = handled ? reply.get() : bridge::Reply{false, nlohmann::json(fmt::format("Command {} not found", name)).dump()};
    if (hold_reply) {
      std::unique_lock lock(mutex_);
      wait_for_release(lock);
    }
    reply_json(res, fmt::format("{{\"ok\":{},\"value\":{}}}", r.ok ? "true" : "false", r.json.empty() ? "null" : r.json));
  });

  http_->Get(R"(/[0-9a-f]+/events)", [this](const httplib::Request&, httplib::Response& res) {
    auto stream = std::make_shared<Stream>();
    {
      std::lock_guard lock(mutex_);
      streams_.push_back(stream);
    }
    changed_.notify_all();
    res.set_header("Cache-Control", "no-store");
    auto opened = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, opened](std::size_t, httplib::DataSink& sink) {
          if (!*opened) {
            // The first bytes at once, so that the page knows it listens.
            *opened = true;
            const std::string hello = ": open\n\n";
            return sink.write(hello.data(), hello.size());
          }
          std::unique_lock lock(mutex_);
          changed_.wait_for(lock, 10s, [&] { return stopping_ || !stream->queue.empty(); });
          if (stopping_) {
            sink.done();
            return false;
          }
          std::string out = stream->queue.empty() ? ": still here\n\n" : "";
          while (!stream->queue.empty()) {
            out += "data: " + stream->queue.front() + "\n\n";
            stream->queue.pop_front();
          }
          lock.unlock();
          return sink.write(out.data(), out.size());
        },
        [this, stream](bool) {
          std::lock_guard lock(mutex_);
          streams_.remove(stream);
        });
  });

  // ---- test hooks: what a person would do in the window ----

  // The addresses the page asked to open in a browser, in order.
  http_->Get(R"(/[0-9a-f]+/test/opened)", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    reply_json(res, nlohmann::json(opened_).dump());
  });

  // {"answers": [path, ...]}: what the next pickers answer, in order.
  http_->Post(R"(/[0-9a-f]+/test/pick)", [this](const httplib::Request& req, httplib::Response& res) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("answers") || !body["answers"].is_array()) {
      res.status = 400;
      return;
    }
    std::lock_guard lock(mutex_);
    for (const auto& a : body["answers"]) picks_.push_back(test_path(a));
    reply_json(res, "null");
  });

  // {"paths": [path, ...]}: files dropped on the window, once the page listens.
  http_->Post(R"(/[0-9a-f]+/test/drop)", [this](const httplib::Request& req, httplib::Response& res) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("paths") || !body["paths"].is_array()) {
      res.status = 400;
      return;
    }
    std::vector<std::string> paths;
    for (const auto& p : body["paths"]) {
      if (auto path = test_path(p)) paths.push_back(std::move(*path));
    }
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, 10s, [&] { return stopping_ || !streams_.empty(); })) {
        res.status = 504;
        return;
      }
    }
    emit("drag-enter", "{}");
    emit("drop", bridge::drop_payload(paths));
    reply_json(res, "null");
  });

  // {"command": name}: the next call of that command waits until /test/release;
  // with "reply": true it runs and its reply waits (its events still flow).
  http_->Post(R"(/[0-9a-f]+/test/hold)", [this](const httplib::Request& req, httplib::Response& res) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("command") || !body["command"].is_string() ||
        (body.contains("reply") && !body["reply"].is_boolean())) {
      res.status = 400;
      return;
    }
    std::lock_guard lock(mutex_);
    held_command_ = body["command"].get<std::string>();
    hold_reply_ = body.value("reply", false);
    reply_json(res, "null");
  });
  // Waits (up to 10 s) until the held call has arrived; answers whether it did.
  http_->Post(R"(/[0-9a-f]+/test/held)", [this](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    const bool arrived = changed_.wait_for(lock, 10s, [&] { return stopping_ || holding_; }) && holding_;
    reply_json(res, arrived ? "true" : "false");
  });
  http_->Post(R"(/[0-9a-f]+/test/release)", [this](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
      held_command_.clear();
    }
    changed_.notify_all();
    reply_json(res, "null");
  });

  // {"arm": bool}: while armed, the first catalogue run of a save reads the
  // image and every later one cannot (the library's fault seam), so a save
  // writes and then cannot read its write back.
  http_->Post(R"(/[0-9a-f]+/test/unreadable-after-write)", [](const httplib::Request& req, httplib::Response& res) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("arm") || !body["arm"].is_boolean()) {
      res.status = 400;
      return;
    }
    namespace writeback = orvisk::sacd::trevane::writeback;
    if (!body["arm"].get<bool>()) {
      writeback::testing::set_catalogue({});
    } else {
      auto runs = std::make_shared<std::atomic<int>>(0);
      writeback::testing::set_catalogue([runs](const auto& disc, const auto& image) {
        auto outcomes = sacd_core::conformance::registry::validate_targets(disc, image, {});
        if (++*runs >= 2 && !outcomes.empty())
          outcomes.front().second = sacd_core::conformance::registry::CheckOutcome::io_unavailable("read failed: Other");
        return outcomes;
      });
    }
    reply_json(res, "null");
  });

  // The page's files.
  http_->Get(R"(/[0-9a-f]+/((?:[A-Za-z0-9_-][A-Za-z0-9._-]*/)*[A-Za-z0-9._-]+))", [](const httplib::Request& req, httplib::Response& res) {
    const frontend::Asset* asset = frontend::find_asset(req.matches[1].str());
    if (asset == nullptr) {
      res.status = 404;
      return;
    }
    res.set_header("Content-Security-Policy", CSP);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    res.set_content(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size(), std::string(asset->type));
  });
}

}  // namespace orvisk::serve
