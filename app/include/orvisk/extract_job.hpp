#pragma once
// One extraction run as both programs start it: the words of the request
// checked, the image read, every area, folder and file planned and checked
// before anything is written, then each chosen area extracted in disc order.
// While it runs, the extractor's events become progress ticks (which the
// caller throttles and sends on) and the caller's cancel test is polled. A
// run that ends early still says which complete files it left and where:
// a file exists under its final name only once it is complete.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvisk/sacd/trevane/extract/area.hpp"
#include "orvisk/sacd/trevane/extract/plan.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/source.hpp"

namespace orvisk::extract_job {

using Json = nlohmann::ordered_json;

struct ExtractRequest {
  std::string iso_path;
  std::string format;                      // "dsf", "dsdiff", "dsdiff-dst", "edit-master", "edit-master-dst"
  std::string area;                        // "stereo", "mch" or "all"
  std::optional<std::string> tracks;       // none or blank: every track
  std::string out_dir;
  bool overwrite = false;
  std::optional<std::string> compression;  // none: "max"
  bool with_pauses = false;
};

struct ExtractAreaResult {
  std::string area;  // "stereo" or "mch"
  std::uint32_t files = 0;
  std::string folder;  // empty when the area was skipped
  std::string skipped;  // why damaged audio cost the whole area; empty when it did not
  std::uint64_t frames = 0;
  std::vector<std::uint32_t> skipped_tracks;
  std::vector<std::uint32_t> pause_sound_tracks;
};

struct ExtractSummary {
  std::vector<ExtractAreaResult> areas;
  std::uint32_t total = 0;
  double elapsed_secs = 0;
  std::uint64_t frames = 0;
  bool verified = false;
  // {"areas", "total", "elapsedSecs", "frames", "verified"}, in that order;
  // an area the damage cost whole carries "skipped" last.
  Json to_json() const;
};

// Why a run ended without its summary, and the complete files it left.
struct ExtractFailure {
  std::string message;                 // the refusal or the extractor's sentence
  std::vector<std::string> completed;  // full paths of the files finished before the end
  // The sentence with the kept files named after it (or that none was kept,
  // once the run had begun writing).
  std::string sentence() const;
  bool writing_began = false;
  // The folder the files went into is no longer where its path leads: the
  // message says so, and no path of a kept file is named.
  bool folder_lost = false;
};

// A progress tick: a new area (no payload), a track started, frames done,
// a track skipped.
struct ExtractTick {
  enum class Kind : std::uint8_t { Restart = 0, TrackStarted = 1, Frames = 2, Skipped = 3 };
  Kind kind = Kind::Restart;
  Json payload;  // the "extract-progress" payload, keys in alphabetical order
};
using TickFn = std::function<void(const ExtractTick&)>;

// Turns one area's extractor events into ticks and keeps what the area's
// result reports: its frames and the skipped and pause-with-sound tracks.
class ProgressSink {
 public:
  // `titles` are the area's, one per track; an Edited Master (one file of
  // the whole area) shows none.
  ProgressSink(std::string area, std::string phase, std::vector<std::optional<std::string>> titles,
               std::uint32_t track_offset, bool edit_master, TickFn tick);
  void operator()(const sacd::trevane::extract::ExtractEvent& event);
  // Frames of the tracks finished so far and of the current one.
  std::uint64_t frames() const { return done_frames_ + current_frames_; }
  const std::vector<std::uint32_t>& skipped() const { return skipped_; }
  const std::vector<std::uint32_t>& pause_sound() const { return pause_sound_; }
  const std::vector<std::uint64_t>& finished() const { return finished_; }

 private:
  Json track_payload(std::uint64_t done, std::uint64_t total) const;
  std::string area_, phase_;
  std::vector<std::optional<std::string>> titles_;
  std::uint32_t track_offset_;
  bool edit_master_;
  TickFn tick_;
  std::uint64_t track_ = 0, position_ = 0, tracks_ = 0, done_frames_ = 0, current_frames_ = 0;
  std::string title_;
  std::vector<std::uint32_t> skipped_, pause_sound_;
  std::vector<std::uint64_t> finished_;  // area track numbers of the files finished
};

// The image an extraction reads: the disc, its bytes, its description and
// the album values the names and tags take.
struct ExtractImage {
  ::sacd_core::read::Disc disc;
  ::sacd_core::fs::ByteSource source;
  std::optional<::sacd_core::describe::DiscDescription> desc;
  sacd::trevane::extract::AlbumExtractInfo album;
  const ::sacd_core::describe::DiscDescription* described() const { return desc ? &*desc : nullptr; }
};

// Why an image or a plan was refused before anything was written. Each
// program words the refusal its own way; `detail` is the library's sentence
// where there is one.
struct PlanRefusal {
  enum class Kind : std::uint8_t { Unreadable, NotAnImage, Unopenable, UnknownArea, NoArea, BadTracks };
  Kind kind = Kind::Unreadable;
  std::string detail;
};

std::expected<ExtractImage, PlanRefusal> open_image(const std::filesystem::path& image);

// The areas to extract, their folders and tracks, and the check of every
// folder and file before a byte is written.
struct ExtractPlan {
  std::vector<sacd::trevane::extract::PlannedArea> areas;
  sacd::trevane::extract::PlanOptions options;
  std::optional<std::string> refusal;  // what the check found; the run then writes nothing
};

// `area_word` is "stereo", "mch" or "all"; `tracks` none for every track;
// each area's folder is its subfolder under `album_folder` in `out_dir`, the
// folder the person chose.
std::expected<ExtractPlan, PlanRefusal> plan_extraction(const ExtractImage& image, std::string_view area_word,
                                                        const std::optional<std::string>& tracks,
                                                        const std::filesystem::path& out_dir,
                                                        const std::string& album_folder,
                                                        const sacd::trevane::extract::PlanOptions& options);

// What one planned area came to.
struct AreaOutcome {
  std::size_t index = 0;  // into the plan's areas
  std::uint64_t files = 0;
  std::vector<std::string> finished;        // full paths of the files completed
  std::vector<std::uint32_t> skipped_tracks;  // disc track numbers of damaged tracks left out
  std::optional<std::string> skipped;       // why damaged audio cost the whole area
  std::optional<std::string> error;         // the extractor's sentence when the area stopped early
  bool folder_lost = false;                 // the error: the folder's path stopped leading to the files
  bool before_writing = false;              // the error came before the area's folder was made
};

// The run: every area in disc order. Damaged audio costs only the tracks or
// the area it is in; any other failure, or a cancel, ends the run there.
struct ExtractOutcome {
  std::vector<AreaOutcome> areas;
  bool failed = false;     // the last area's error ended the run
  bool cancelled = false;  // the cancel test answered yes after the last area
  std::uint64_t total() const;
  std::vector<std::string> completed() const;
  // 0 when everything planned was written, 3 when damaged audio left
  // tracks or areas out (a failed or cancelled run is the caller's to word).
  int status() const;
};

// Called when an area starts, with the plan's index and the area's request;
// returns where the area's events go.
using AreaStartFn = std::function<std::function<void(const sacd::trevane::extract::ExtractEvent&)>(
    std::size_t, const sacd::trevane::extract::AreaExtractRequest&)>;
// Called when an area has ended, before the next starts.
using AreaEndFn = std::function<void(const AreaOutcome&)>;

ExtractOutcome run_plan(const ExtractImage& image, const ExtractPlan& plan,
                        const sacd::trevane::extract::CancelFn& cancel, const AreaStartFn& start,
                        const AreaEndFn& end = {});

// The phase word of an area of this coding in this format.
std::string phase_word(sacd::trevane::extract::ExtractFormat format, bool plain_area);

// The run. `cancel` is polled while the area is read and written; `tick`
// gets every progress tick on the calling thread; `clock` measures the
// summary's elapsed time.
std::expected<ExtractSummary, ExtractFailure> run_extract(
    const ExtractRequest& request, const sacd::trevane::extract::CancelFn& cancel, const TickFn& tick,
    const std::function<std::chrono::steady_clock::time_point()>& clock = std::chrono::steady_clock::now);

// The check of the files an extraction wrote, as the window shows it: the
// report of every .dsf and .dff file in the folders, and one entry with a
// problem for each folder that could not be read (so an unreadable folder
// never passes for a clean one). An image that does not open gives no entry.
Json verify_extracted_reply(const std::filesystem::path& image, const std::vector<std::filesystem::path>& folders);

}  // namespace orvisk::extract_job
