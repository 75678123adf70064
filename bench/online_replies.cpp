// Reading online replies must grow in step with the reply: a release page of
// a few megabytes, or a release with thousands of credits, is read in time
// proportional to its size. Each reply is built at one size and at twice that
// size, and both are read in the same run; the printed ratio is the time of
// the doubled reply over the time of the first (linear work gives about 2).
//
// The memory a reply takes must stay a small multiple of the reply, whatever
// the reply is made of: each reply below is read in a child process of its
// own, and its peak resident memory beyond that of a child that only holds
// the same text is printed over the reply's size. The replies are a release
// at the largest size read, and lists of values as dense as JSON allows
// (refused once they hold more values than their length allows; the peak is
// what was read until then).
//
// Usage: bench_online_replies [tracks] [credits] (defaults 2000 and 4000).
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "orvisk/online/discogs.hpp"
#include "orvisk/online/musicbrainz.hpp"
#include "timing.hpp"

namespace {

// A MusicBrainz release laid out over many lines, as the service sends it
// when asked for readable output: every track has a recording with
// performers and a work with its writers.
std::string musicbrainz_release(int tracks) {
  std::string out = "{\n  \"id\": \"b0b0b0b0-0000-4000-8000-000000000000\",\n  \"title\": \"Symphonies\",\n"
                    "  \"date\": \"2004-05-06\",\n  \"media\": [\n    {\n      \"position\": 1,\n"
                    "      \"tracks\": [\n";
  for (int t = 0; t < tracks; ++t) {
    const std::string n = std::to_string(t);
    out += t == 0 ? "" : ",\n";
    out += "        {\n          \"position\": " + std::to_string(t + 1) + ",\n          \"title\": \"Movement " + n +
           "\",\n          \"recording\": {\n            \"relations\": [\n";
    for (int r = 0; r < 8; ++r) {
      out += r == 0 ? "" : ",\n";
      out += "              {\"type\": \"instrument\", \"artist\": {\"name\": \"Player " + n + "-" +
             std::to_string(r) + "\"}, \"attributes\": [\"violin\"]}";
    }
    out += ",\n              {\"type\": \"performance\", \"work\": {\"relations\": [{\"type\": \"composer\", "
           "\"artist\": {\"name\": \"Composer " + n + "\"}}]}}\n            ]\n          }\n        }";
  }
  out += "\n      ]\n    }\n  ]\n}\n";
  return out;
}

// A Discogs release on one line, as the service sends it, whose credits
// all apply to the whole release.
std::string discogs_release(int credits) {
  std::string out = R"({"id": 1, "title": "Live", "year": 2001, "artists": [{"name": "Band", "join": ""}], )"
                    R"("tracklist": [)";
  for (int t = 0; t < 10; ++t) {
    out += (t == 0 ? "" : ", ") + std::string(R"({"position": ")") + std::to_string(t + 1) +
           R"(", "type_": "track", "title": "Song )" + std::to_string(t) + R"("})";
  }
  out += R"(], "extraartists": [)";
  const char* roles[] = {"Violin", "Composed By", "Arranged By", "Written-By", "Vocals"};
  for (int c = 0; c < credits; ++c) {
    out += (c == 0 ? "" : ", ") + std::string(R"({"name": "Musician )") + std::to_string(c) +
           R"(", "anv": "", "role": ")" + roles[c % 5] + R"(", "tracks": ""})";
  }
  out += "]}";
  return out;
}

template <class Read>
void measure(const char* what, const std::string& single, const std::string& twice, Read read) {
  const double one = bench::best_of_3([&] { read(single); });
  const double two = bench::best_of_3([&] { read(twice); });
  std::printf("%s: %.0f KB in %.4f s, %.0f KB in %.4f s\n", what, static_cast<double>(single.size()) / 1e3, one,
              static_cast<double>(twice.size()) / 1e3, two);
  std::printf("%s doubling ratio (time of twice the reply / time of the reply): %.2f\n", what, two / one);
}

// The peak resident memory, in KiB, of a child that holds `text` and, with
// `read`, reads it.
template <class Read>
long child_peak_kib(const std::string& text, bool reading, Read read) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::string own = text;  // touched in the child, as a reply just received is
    if (reading) read(own);
    ::_exit(own.empty() ? 1 : 0);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
    std::fprintf(stderr, "could not measure a child\n");
    std::exit(1);
  }
  return usage.ru_maxrss;
}

template <class Read>
void peak(const char* what, const std::string& text, Read read) {
  const long held = child_peak_kib(text, false, read);
  const long reading = child_peak_kib(text, true, read);
  const double reply_mib = static_cast<double>(text.size()) / 1048576.0;
  const double extra_mib = static_cast<double>(reading - held) / 1024.0;
  std::printf("%s: reply %.2f MiB, peak beyond holding it %.1f MiB, ratio (peak / reply) %.1f\n", what, reply_mib,
              extra_mib, extra_mib / reply_mib);
}

// Values as densely as JSON writes them: `[0,0,...]` and `[{},{},...]`,
// each `bytes` long.
std::string zeros(std::size_t bytes) {
  std::string out = "[0";
  while (out.size() + 3 <= bytes) out += ",0";
  return out + "]";
}
std::string empty_objects(std::size_t bytes) {
  std::string out = "[{}";
  while (out.size() + 4 <= bytes) out += ",{}";
  return out + "]";
}

// A release reply as near the cap as whole tracks make it.
std::string release_at_cap() {
  const std::size_t per_track = musicbrainz_release(2).size() - musicbrainz_release(1).size();
  const std::size_t frame = musicbrainz_release(0).size();
  int tracks = static_cast<int>((orvisk::musicbrainz::JSON_BODY_CAP - frame) / per_track);
  // Longer track numbers make later tracks a little longer than the first.
  while (tracks > 0 && musicbrainz_release(tracks).size() > orvisk::musicbrainz::JSON_BODY_CAP) tracks -= tracks / 100 + 1;
  return musicbrainz_release(tracks);
}

}  // namespace

int main(int argc, char** argv) {
  // Every run frees a tree of tens of MB; the allocator would hand it back to
  // the system and fault it in again on the next run, a cost of the machine
  // that grows faster than the reply. Keeping it makes the runs time reading.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  const auto mb_read = [](const std::string& text) { (void)orvisk::musicbrainz::parse_release_reply(text); };
  peak("musicbrainz release at the cap", release_at_cap(), mb_read);
  peak("list of zeros at the cap", zeros(orvisk::musicbrainz::JSON_BODY_CAP), mb_read);
  peak("list of empty objects at the cap", empty_objects(orvisk::musicbrainz::JSON_BODY_CAP), mb_read);
  const int tracks = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int credits = argc > 2 ? std::atoi(argv[2]) : 4000;
  measure("musicbrainz release", musicbrainz_release(tracks), musicbrainz_release(tracks * 2),
          [](const std::string& text) {
            auto reply = orvisk::musicbrainz::parse_release_reply(text);
            if (!reply) {
              std::fprintf(stderr, "reply not read: %s\n", reply.error().describe().c_str());
              std::exit(1);
            }
            (void)orvisk::musicbrainz::build_release(*reply, reply->id);
          });
  measure("discogs release credits", discogs_release(credits), discogs_release(credits * 2),
          [](const std::string& text) {
            auto info = orvisk::discogs::parse_release_response(text);
            if (!info) {
              std::fprintf(stderr, "reply not read: %s\n", info.error().c_str());
              std::exit(1);
            }
          });
  return 0;
}
