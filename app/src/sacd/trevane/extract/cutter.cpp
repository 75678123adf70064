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

void TrackCutter::frame(std::optional<std::uint32_t> number) {
  const bool continuous = previous_ && number && *number == *previous_ + 1;
  const bool trusted = number && (continuous || after_loss_ || !seen_);
  if (seen_ && !continuous && !after_loss_ && current_) tracks_[*current_].damaged = true;
  seen_ = true;
  previous_ = number;
  after_loss_ = false;
  if (!trusted) return;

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
  if (current_ && !complete(tracks_[*current_])) tracks_[*current_].damaged = true;
}

void TrackCutter::end() {
  while (waiting_from_ < tracks_.size()) close(waiting_from_++);
}

}  // namespace orvisk::sacd::trevane::extract
