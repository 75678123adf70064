#pragma once
// What the command tests share: a shell without a window, and calling one
// command and waiting for its one answer.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvisk_bridge/bridge.hpp"

namespace bridge_test {

// A shell with no window: events go nowhere and every picker is cancelled.
class NoShell : public orvisk::bridge::Shell {
 public:
  void emit(std::string_view, std::string_view) override {}
  std::optional<std::string> pick_iso() override { return std::nullopt; }
  std::optional<std::string> pick_folder(std::string_view) override { return std::nullopt; }
  std::optional<std::string> pick_new_iso(std::string_view, std::string_view) override { return std::nullopt; }
};

// A shell that keeps every event it is sent, in order; commands emit from
// their own threads.
class RecordingShell : public NoShell {
 public:
  void emit(std::string_view event, std::string_view payload) override {
    const std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), nlohmann::json::parse(payload));
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> events;
};

// Starts a command; the future holds its one answer. The promise is shared
// with the callback, so an answer that comes after the test gave up is harmless.
inline std::future<orvisk::bridge::Reply> start(orvisk::bridge::Bridge& bridge, std::string_view name,
                                                std::string_view args) {
  auto answer = std::make_shared<std::promise<orvisk::bridge::Reply>>();
  auto future = answer->get_future();
  EXPECT_TRUE(bridge.handle(name, args, [answer](orvisk::bridge::Reply r) { answer->set_value(std::move(r)); }))
      << name;
  return future;
}

// Runs a command and waits for its answer.
inline orvisk::bridge::Reply run(orvisk::bridge::Bridge& bridge, std::string_view name, std::string_view args,
                                 std::chrono::seconds limit = std::chrono::seconds(120)) {
  auto future = start(bridge, name, args);
  EXPECT_EQ(future.wait_for(limit), std::future_status::ready) << name;
  return future.get();
}

inline orvisk::bridge::Reply run(orvisk::bridge::Bridge& bridge, std::string_view name, const nlohmann::json& args,
                                 std::chrono::seconds limit = std::chrono::seconds(120)) {
  const std::string text = args.dump();
  return run(bridge, name, std::string_view(text), limit);
}

// The sentence a refused command answers with ("" when it was not refused).
inline std::string refusal(const orvisk::bridge::Reply& r) {
  EXPECT_FALSE(r.ok) << r.json;
  return r.ok ? "" : nlohmann::json::parse(r.json).get<std::string>();
}

}  // namespace bridge_test
