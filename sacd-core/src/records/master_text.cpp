/*
 * Reads, edits and writes one text sector: a signature, reserved bytes, a table of 16-bit
 * positions, and data that holds a heap of zero-terminated strings. parse splits the sector and
 * emit joins it again. A field is read by following its position into the data. Both edits,
 * set_field and repair_aliased_positions, lift the strings out with decode_slots, then lay out the
 * whole heap afresh with pack_heap. Where a verbatim copy of the sector is kept, it must match the
 * fields at emit, so a completed edit drops it.
 */
#include "sacd_core/records/master_text.hpp"
#include "sacd_core/base/geometry.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "sacd_core/base/endian.hpp"
#include "records/record_errors.hpp"
#include "sacd_core/text/stored_text.hpp"

namespace sacd_core::master_text {

namespace {
using namespace sacd_core::detail;
constexpr char kSig[9] = "SACDText";

MasterField slot_field(std::size_t s) { return static_cast<MasterField>(s); }

// Usable positions per slot (0 for absent or unusable ones).
bool usable(std::uint16_t p, std::size_t data_len) {
  // Positions count from the start of the sector but data begins at kDataOffset, hence the shift.
  // The lower bound is tested first, which rules out 0, the mark of an absent field, and keeps the
  // subtraction from going negative.
  return p >= kHeapOffset && p <= geometry::SECTOR_SIZE - 1 && p - kDataOffset < data_len;
}

// A string costs its bytes plus one terminator, and an empty slot costs nothing. With unit 1,
// strings of 5 and 3 bytes need 6 + 4 = 10 bytes, which is also where the cursor in pack_heap
// ends.
std::size_t heap_total(const SlotBytes& slots, std::size_t unit) {
  std::size_t total = 0;
  for (const auto& s : slots)
    if (!s.empty()) total += s.size() + unit;
  return total;
}
}  // namespace

std::expected<MasterText, error::SacdError> MasterText::parse(std::span<const std::uint8_t> s,
                                                              std::uint8_t n_text_channels, std::uint8_t channel) {
  if (!has_signature(s, kSig)) return std::unexpected(malformed("missing SACDText magic"));
  if (s.size() != geometry::SECTOR_SIZE)
    return std::unexpected(malformed(fmt::format("SACDText sector is {} bytes, must be {}", s.size(), geometry::SECTOR_SIZE)));
  MasterText m;
  m.reserved = take<8>(s, 8);
  for (std::size_t i = 0; i < kMasterFieldCount; ++i) m.positions[i] = be16(s, 16 + 2 * i);
  m.data = slice(s, kDataOffset, geometry::SECTOR_SIZE);
  // Channels count from 0. With n_text_channels = 2, channels 0 and 1 are held as fields alone,
  // while channel 2 and above also keep the whole sector for emit to compare and return.
  if (channel >= n_text_channels) m.verbatim_magic_only = slice(s, 0, geometry::SECTOR_SIZE);
  return m;
}

std::expected<std::vector<std::uint8_t>, error::SacdError> MasterText::emit_from_fields() const {
  if (data.size() != kDataBytes)
    return std::unexpected(malformed(fmt::format("MasterText: data.len() = {} but expected {} (= SECTOR - 48)",
                                                 data.size(), kDataBytes)));
  std::vector<std::uint8_t> s(geometry::SECTOR_SIZE, 0);
  put_signature(s, kSig);
  put(s, 8, reserved);
  for (std::size_t i = 0; i < kMasterFieldCount; ++i) put16(s, 16 + 2 * i, positions[i]);
  put_bytes(s, kDataOffset, data);
  return s;
}

std::expected<std::vector<std::uint8_t>, error::SacdError> MasterText::emit() const {
  auto built = emit_from_fields();
  if (!built || !verbatim_magic_only) return built;
  if (verbatim_magic_only->size() != geometry::SECTOR_SIZE)
    return std::unexpected(
        malformed(fmt::format("MasterText: verbatim_magic_only.len() = {} but expected {} (= SECTOR)",
                              verbatim_magic_only->size(), geometry::SECTOR_SIZE)));
  // Returning the copy without this test would silently lose a change made to the fields after
  // parsing.
  if (*built != *verbatim_magic_only)
    return std::unexpected(malformed(
        "MasterText: verbatim_magic_only is stale - positions, data or reserved were changed while the verbatim "
        "copy was kept; only set_field may clear it"));
  return *verbatim_magic_only;
}

// The fields and the copy must describe the same sector, a signature followed by zeros, or emit
// would reject the result.
MasterText MasterText::magic_only_default() {
  MasterText m;
  m.data.assign(kDataBytes, 0);
  std::vector<std::uint8_t> sector(geometry::SECTOR_SIZE, 0);
  put_signature(sector, kSig);
  m.verbatim_magic_only = std::move(sector);
  return m;
}

std::optional<std::vector<std::uint8_t>> MasterText::raw_field_bytes_with_charset(MasterField f,
                                                                                   text::CharSet cs) const {
  // The remainder keeps an enum value beyond the table from reading outside it; such a value wraps
  // round to another slot.
  const std::uint16_t p = positions[static_cast<std::size_t>(f) % kMasterFieldCount];
  if (!usable(p, data.size())) return std::nullopt;
  const std::size_t unit = cs.terminator_width();
  std::size_t end = p - kDataOffset;
  // The scan moves one terminator width at a time from the start of the field. With unit 2, the
  // bytes 41 00 00 00 end after the first pair, because only a pair that is all zero counts. If no
  // terminator follows, the field runs to the last whole unit in data.
  while (end + unit <= data.size()) {
    bool zero = true;
    for (std::size_t k = 0; k < unit; ++k) zero = zero && data[end + k] == 0;
    if (zero) break;
    end += unit;
  }
  return slice(data, p - kDataOffset, end);
}

// There are three outcomes: nullopt for a slot without a usable position, the text when it decodes
// fully, and a warning that still carries the text when some characters had to be replaced.
std::optional<FieldDecoded> MasterText::read_field_decoded(MasterField f, text::CharSet cs) const {
  auto raw = raw_field_bytes_with_charset(f, cs);
  if (!raw) return std::nullopt;
  auto decoded = decode_stored(*raw, cs);
  if (decoded.replaced)
    return FieldDecoded(std::unexpect, decode_warning::MasterTextDecodeFailure{std::move(decoded.text), cs, f});
  return FieldDecoded(std::move(decoded.text));
}

std::vector<std::pair<MasterField, std::uint16_t>> MasterText::malformed_slots() const {
  std::vector<std::pair<MasterField, std::uint16_t>> out;
  // Position 0 means absent and is not reported; a non-zero position that usable rejects is.
  for (std::size_t s = 0; s < kMasterFieldCount; ++s)
    if (positions[s] != 0 && !usable(positions[s], data.size())) out.emplace_back(slot_field(s), positions[s]);
  return out;
}

SlotBytes MasterText::decode_slots(std::size_t unit) const {
  SlotBytes out;
  // raw_field_bytes_with_charset takes nothing but the terminator width from the character set, so
  // one is picked here to stand for the unit.
  const text::CharSet cs = unit == 2 ? text::CharSet::RisShiftJis : text::CharSet::Iso8859_1;
  for (std::size_t s = 0; s < kMasterFieldCount; ++s)
    if (auto raw = raw_field_bytes_with_charset(slot_field(s), cs)) out[s] = std::move(*raw);
  return out;
}

std::pair<std::vector<std::uint8_t>, Positions> MasterText::pack_heap(const SlotBytes& slots, std::size_t unit) {
  std::vector<std::uint8_t> heap(kHeapBytes, 0);
  Positions pos{};
  std::size_t cursor = 0;
  for (std::size_t s = 0; s < kMasterFieldCount; ++s) {
    if (slots[s].empty()) continue;
    if (cursor + slots[s].size() > heap.size()) break;  // callers check the total first
    // An empty slot keeps position 0. With unit 1 and strings of 5 and 3 bytes, the positions are
    // kHeapOffset and kHeapOffset + 6.
    pos[s] = static_cast<std::uint16_t>(cursor + kHeapOffset);
    put_bytes(heap, cursor, slots[s]);
    // The heap starts out all zero, so skipping unit bytes is what writes the terminator.
    cursor += slots[s].size() + unit;
  }
  return {std::move(heap), pos};
}

// Replaces one field, or removes it when text is empty. Other strings may move, since the heap is
// packed again from its start. The members are assigned only after the last check, so a failed
// call leaves the object as it was.
std::expected<void, EditError> MasterText::set_field(MasterField f, std::string_view text, text::CharSet cs,
                                                     std::optional<text::CharSet> stored_as) {
  std::vector<std::uint16_t> seen, aliased;
  for (auto p : positions) {
    if (!usable(p, data.size())) continue;
    // For positions A, B, A, A the first A goes into seen and the other two into aliased, which is
    // later cut down to a single A. Packing would give each sharing slot its own copy, so that
    // step is left to repair_aliased_positions.
    if (std::find(seen.begin(), seen.end(), p) != seen.end()) {
      aliased.push_back(p);
    } else {
      seen.push_back(p);
    }
  }
  if (!aliased.empty()) {
    std::sort(aliased.begin(), aliased.end());
    aliased.erase(std::unique(aliased.begin(), aliased.end()), aliased.end());
    return std::unexpected(aliased_positions(std::move(aliased)));
  }
  if (data.size() != kDataBytes)
    return std::unexpected(sacd_text(fmt::format(
        "MasterText::set_field: data.len() = {} but expected {} (= SECTOR - 48)", data.size(), kDataBytes)));
  const std::size_t unit = cs.terminator_width();
  const text::CharSet was = stored_as.value_or(cs);
  SlotBytes slots = decode_slots(was.terminator_width());
  // Stored bytes are carried over unchanged while the terminator width stays the same. When it
  // changes, each string is decoded with the old character set and encoded with the new one.
  if (was.terminator_width() != unit) {
    for (std::size_t s = 0; s < kMasterFieldCount; ++s) {
      if (slots[s].empty()) continue;
      const auto decoded = decode_stored(slots[s], was);
      // A replaced character means the original is already lost, so storing the result would make
      // the damage permanent.
      if (decoded.replaced)
        return std::unexpected(EditError::CharacterNotInCharset{std::string(name(slot_field(s))), U'\uFFFD',
                                                                 cs.disc_code(), std::nullopt});
      auto bytes = cs.encode(decoded.text, name(slot_field(s)));
      if (!bytes) return std::unexpected(bytes.error());
      slots[s] = std::move(*bytes);
    }
  }
  auto& slot = slots[static_cast<std::size_t>(f) % kMasterFieldCount];
  if (text.empty()) {
    slot.clear();
  } else {
    auto bytes = cs.encode(text, name(f));
    if (!bytes) return std::unexpected(bytes.error());
    slot = std::move(*bytes);
  }
  const std::size_t total = heap_total(slots, unit);
  if (total > kHeapBytes) return std::unexpected(field_too_long("MasterText.heap", total, kHeapBytes));
  auto [heap, pos] = pack_heap(slots, unit);
  positions = pos;
  // The heap covers data from kHeapOffset onward; bytes of data before that point are left alone.
  put_bytes(data, kHeapOffset - kDataOffset, heap);
  verbatim_magic_only.reset();
  return {};
}

std::expected<std::uint8_t, EditError> MasterText::repair_aliased_positions(text::CharSet cs) {
  if (data.size() != kDataBytes)
    return std::unexpected(sacd_text(fmt::format(
        "MasterText::repair_aliased_positions: data.len() = {} but expected {} (= SECTOR - 48); repair splices a "
        "{}-byte heap into bytes [HEAP_OFFSET, SECTOR) of the sector",
        data.size(), kDataBytes, kHeapBytes)));
  std::uint8_t count = 0;
  for (std::size_t s = 0; s < kMasterFieldCount; ++s) {
    if (!usable(positions[s], data.size())) continue;
    // Only earlier slots are searched, so the first user of a position is not counted: A, B, A, A
    // gives 2.
    if (std::find(positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(s), positions[s]) !=
        positions.begin() + static_cast<std::ptrdiff_t>(s))
      ++count;
  }
  // With nothing shared the object is not touched, and a verbatim copy stays in place.
  if (count == 0) return 0;
  const std::size_t unit = cs.terminator_width();
  const SlotBytes slots = decode_slots(unit);
  const std::size_t total = heap_total(slots, unit);
  // Shared strings become separate copies, so the heap can need more room than before, and the
  // total is checked before anything is written.
  if (total > kHeapBytes) return std::unexpected(repair_exceeds_heap(total, kHeapBytes));
  auto [heap, pos] = pack_heap(slots, unit);
  positions = pos;
  put_bytes(data, kHeapOffset - kDataOffset, heap);
  verbatim_magic_only.reset();
  return count;
}

}  // namespace sacd_core::master_text
