#pragma once
// Cuts an area's frames into its tracks as a scan finds them, in disc
// order, and decides which tracks came through whole. Frames are placed by
// their Time_Codes, so a damaged Time_Code must never place a frame: a
// track is whole only when it got exactly the frames its window in the
// table of contents names, each the one after the one before.
//
// A frame whose Time_Code is not the one after the previous frame's is a
// break. A frame after a break is used again when it is the one after the
// last good frame but one (the frame between carried a damaged code), when
// it starts the window of the next track the frames have not reached yet
// (or lies in a pause before it while no track is being filled), or when
// it is the one after the frame before it (the stream runs on from there). Any other
// frame is dropped: it places nothing and opens nothing. A break damages
// the track being filled: its frames stop running on, and the frame before
// the break may have lost its end to a missing sector; only a single frame
// with a damaged code, the next one arriving as it should, spares the
// frame before it. After a loss the scan met the next frame is used,
// because the scan only picks the stream up at a clean frame start; the
// loss damages the track being filled unless that track already had every
// frame. A track is over when a used frame lies past its window, or at the
// end of the scan; one the frames never reached is over unopened.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvisk::sacd::trevane::extract {

// The frame numbers of one track: [first, end). `open_ended`: the area's
// last track extracted with its pause, which also takes every frame after
// `end` (it is whole with at least end - first frames).
struct TrackWindow {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  bool open_ended = false;
  bool operator==(const TrackWindow&) const = default;
};

// What the cutter tells its caller, track by track (`index` from 0).
class TrackCuts {
 public:
  virtual ~TrackCuts() = default;
  // The first frame of the track's window arrived (or its window is empty).
  virtual void open(std::size_t index) = 0;
  // The frame being cut belongs to the open track; false when it cannot be
  // used (the caller found it damaged), which damages the track.
  virtual bool take(std::size_t index) = 0;
  // The track is over; `whole` as above. A track never opened is closed
  // with whole false.
  virtual void close(std::size_t index, bool whole) = 0;
  // The frame being cut is trusted and lies in no window (a pause).
  virtual void pause_frame() {}
};

class TrackCutter {
 public:
  // Windows in track order, as the table of contents gives them: each
  // ends no earlier than the one before.
  TrackCutter(std::vector<TrackWindow> windows, TrackCuts& cuts);
  // The next frame's number; none for the invalid Time_Code.
  void frame(std::optional<std::uint32_t> number);
  // The scan lost a stretch before the next frame.
  void loss();
  // The scan ended: every track still open or waiting is over.
  void end();

 private:
  enum class State : std::uint8_t { Waiting, Open, Closed };
  struct Track {
    TrackWindow window;
    State state = State::Waiting;
    bool damaged = false;
    std::uint64_t taken = 0;
    std::uint32_t next = 0;
  };
  bool complete(const Track& t) const;
  bool whole(const Track& t) const;
  std::optional<std::size_t> window_of(std::uint32_t number);
  bool starts_cleanly(std::uint32_t number);
  void close(std::size_t index);
  void close_before(std::uint32_t number);
  void settle_suspect(bool spared);

  std::vector<Track> tracks_;
  TrackCuts& cuts_;
  std::optional<std::size_t> current_;  // the open track being filled
  std::size_t waiting_from_ = 0;        // every track before it is closed
  std::size_t hint_ = 0;                // where the last window was found
  std::optional<std::uint32_t> previous_;  // the last frame's number
  std::optional<std::uint32_t> anchor_;    // the last used frame's number
  std::uint32_t dropped_ = 0;              // frames dropped since then
  std::optional<std::size_t> suspect_;     // the track filled when the last break came
  bool after_loss_ = false;
};

}  // namespace orvisk::sacd::trevane::extract
