#include "orvisk/sacd/trevane/extract/cutter.hpp"

namespace orvisk::sacd::trevane::extract {

TrackCutter::TrackCutter(std::vector<TrackWindow> windows, TrackCuts& cuts) : cuts_(cuts) {
  tracks_.reserve(windows.size());
  for (const TrackWindow& w : windows) tracks_.push_back(Track{w});
}

bool TrackCutter::complete(const Track& t) const {
  return !t.window.open_ended && t.window.end >= t.window.first && t.taken == t.window.end - t.window.first;
}

bool TrackCutter::whole(const Track& t) const {
  if (t.damaged || t.window.end < t.window.first) return false;
  const std::uint64_t want = t.window.end - t.window.first;
  return t.window.open_ended ? t.taken >= want : t.taken == want;
}

std::optional<std::size_t> TrackCutter::window_of(std::uint32_t number) {
  const auto inside = [&](const TrackWindow& w) {
    return number >= w.first && (number < w.end || w.open_ended);
  };
  if (hint_ >= tracks_.size() || number < tracks_[hint_].window.first) hint_ = 0;
  for (std::size_t k = hint_; k < tracks_.size(); ++k) {
    if (inside(tracks_[k].window)) {
      hint_ = k;
      return k;
    }
  }
  return std::nullopt;
}

void TrackCutter::close(std::size_t index) {
  Track& t = tracks_[index];
  if (t.state == State::Waiting) {
    // An empty window is whole without a frame; any other was never reached.
    const bool empty = !t.window.open_ended && t.window.end == t.window.first;
    if (empty) cuts_.open(index);
    cuts_.close(index, empty);
  } else if (t.state == State::Open) {
    cuts_.close(index, whole(t));
  }
  t.state = State::Closed;
  if (current_ == index) current_.reset();
}

void TrackCutter::close_before(std::uint32_t number) {
  // Windows end in track order, so the tracks that are over come first.
  while (waiting_from_ < tracks_.size()) {
    const TrackWindow& w = tracks_[waiting_from_].window;
    if (w.open_ended || w.end > number) break;
    close(waiting_from_++);
  }
}

bool TrackCutter::starts_cleanly(std::uint32_t number) {
  const std::optional<std::size_t> found = window_of(number);
  if (found && (tracks_[*found].state != State::Waiting || tracks_[*found].window.first != number)) return false;
  if (!found && current_) return false;
  // ...and passes over no track the frames have not reached: a damaged code
  // that happens to name a later window's start must not end the tracks
  // between.
  const std::size_t upto = found ? *found : tracks_.size();
  for (std::size_t k = waiting_from_; k < upto; ++k) {
    const Track& t = tracks_[k];
    const bool holds_frames = t.window.open_ended || t.window.end > t.window.first;
    if (t.state == State::Waiting && holds_frames && (found || t.window.end <= number)) return false;
  }
  return true;
}

void TrackCutter::settle_suspect(bool spared) {
  if (suspect_ && !spared) tracks_[*suspect_].damaged = true;
  suspect_.reset();
}

void TrackCutter::frame(std::optional<std::uint32_t> number) {
  const bool continuous = previous_ && number && *number == *previous_ + 1;
  const bool past_one = anchor_ && number && dropped_ == 1 && *number == *anchor_ + 2;
  const bool used = number && (continuous || past_one || after_loss_ || starts_cleanly(*number));
  settle_suspect(past_one);
  if (current_ && !continuous && !past_one && !after_loss_) {
    // The break's verdict on the frame before it waits for the next frame,
    // unless this frame is used and may close that frame's track now.
    if (used) {
      tracks_[*current_].damaged = true;
    } else {
      suspect_ = current_;
    }
  }
  previous_ = number;
  after_loss_ = false;
  if (!used) {
    ++dropped_;
    return;
  }
  dropped_ = 0;
  anchor_ = number;

  close_before(*number);
  const std::optional<std::size_t> found = window_of(*number);
  if (!found) {
    cuts_.pause_frame();
    return;
  }
  Track& t = tracks_[*found];
  if (t.state == State::Closed) return;
  if (current_ && *current_ != *found) close(*current_);
  if (t.state == State::Waiting) {
    // Tracks between the one that was open and this one were never reached.
    while (waiting_from_ < *found) close(waiting_from_++);
    t.state = State::Open;
    t.next = t.window.first;
    cuts_.open(*found);
  }
  current_ = *found;
  if (*number != t.next) t.damaged = true;
  t.next = *number + 1;
  if (!t.damaged && !cuts_.take(*found)) t.damaged = true;
  ++t.taken;
}

void TrackCutter::loss() {
  after_loss_ = true;
  settle_suspect(false);
  if (current_ && !complete(tracks_[*current_])) tracks_[*current_].damaged = true;
}

void TrackCutter::end() {
  settle_suspect(false);
  while (waiting_from_ < tracks_.size()) close(waiting_from_++);
}

}  // namespace orvisk::sacd::trevane::extract
