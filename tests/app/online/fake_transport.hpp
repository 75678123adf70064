#pragma once
// A recording transport and a fake clock for the MusicBrainz client: every
// request is logged with its headers, replies are played back in order, and
// sleeping only moves the fake clock.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "orvisk/online/discogs.hpp"
#include "orvisk/online/musicbrainz.hpp"

namespace orvisk::test {

struct FakeTransport final : net::HttpTransport {
  struct Call {
    std::string url;
    std::vector<net::Header> headers;
    std::size_t cap = 0;
  };
  std::vector<Call> calls;
  std::deque<std::expected<net::Response, net::TransportFailure>> replies;

  std::expected<net::Response, net::TransportFailure> get(const net::Url& url, const std::vector<net::Header>& headers,
                                                          std::size_t cap) override {
    calls.push_back({url.text(), headers, cap});
    if (replies.empty()) return std::unexpected(net::TransportFailure{"no reply scripted", {}});
    auto reply = std::move(replies.front());
    replies.pop_front();
    // A real transport never hands over more than cap + 1 bytes.
    if (reply && reply->body.size() > cap + 1) reply->body.resize(cap + 1);
    return reply;
  }

  void reply(long status, std::string body = {}, std::vector<net::Header> headers = {}) {
    replies.push_back(net::Response{status, std::move(headers), std::move(body)});
  }
  void fail(std::string detail) { replies.push_back(std::unexpected(net::TransportFailure{std::move(detail), {}})); }
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.url);
    return out;
  }
};

struct FakeTime {
  musicbrainz::Clock::time_point now{std::chrono::hours(1)};
  std::vector<musicbrainz::Clock::duration> sleeps;
};

// A client over `transport`; `builds_failing` first agent builds fail with "no TLS here".
inline std::unique_ptr<musicbrainz::Client> make_client(std::shared_ptr<FakeTransport> transport,
                                                        std::shared_ptr<FakeTime> time = std::make_shared<FakeTime>(),
                                                        int builds_failing = 0) {
  auto failing = std::make_shared<int>(builds_failing);
  return std::make_unique<musicbrainz::Client>(
      [transport, failing]() -> std::expected<std::shared_ptr<net::HttpTransport>, std::string> {
        if (*failing > 0) {
          --*failing;
          return std::unexpected(std::string("no TLS here"));
        }
        return std::shared_ptr<net::HttpTransport>(transport);
      },
      [time] { return time->now; },
      [time](musicbrainz::Clock::duration d) {
        time->sleeps.push_back(d);
        time->now += d;
      });
}

// A Discogs client over `transport`.
inline std::unique_ptr<discogs::Client> make_discogs_client(std::shared_ptr<FakeTransport> transport) {
  return std::make_unique<discogs::Client>(
      [transport]() -> std::expected<std::shared_ptr<net::HttpTransport>, std::string> { return transport; });
}

}  // namespace orvisk::test
