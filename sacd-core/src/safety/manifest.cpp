/*
 * Turns a backup's Manifest into JSON text and back, hashes its key fields together with the
 * payload, and composes the readable summary for the backup folder. Writing builds a Value tree
 * and hands it to the JSON writer. Reading gives read_record a table of fields whose callbacks
 * fill the Manifest, and nested records repeat this one level down. Both directions share their
 * field names, enumeration words and field order, so a change to one needs the same change in the
 * other. Parsing checks form alone: it does not recompute the integrity hash.
 */
#include "sacd_core/safety/manifest.hpp"

#include <fmt/format.h>

#include "safety/json.hpp"
#include "sacd_core/safety/hash.hpp"

namespace sacd_core::backup {
namespace {

namespace json = safety_json;
using json::Field;
using json::Reader;
using json::Value;

// The words are part of the stored format, and read_outcome compares against the same spellings.
std::string_view outcome_word(RecordedOutcome::Kind k) {
  switch (k) {
    case RecordedOutcome::Kind::Pass: return "pass";
    case RecordedOutcome::Kind::Fail: return "fail";
    case RecordedOutcome::Kind::NotApplicable: return "not_applicable";
    case RecordedOutcome::Kind::Undecidable: return "undecidable";
    case RecordedOutcome::Kind::IoUnavailable: return "io_unavailable";
  }
  // Reached only by a value outside the enumerators.
  return "pass";
}

// Pass and NotApplicable carry no message and become a bare string; the other kinds become an
// object with one key, such as {"fail": "message"}.
Value outcome_value(const RecordedOutcome& o) {
  if (o.kind == RecordedOutcome::Kind::Pass || o.kind == RecordedOutcome::Kind::NotApplicable)
    return Value::string(std::string(outcome_word(o.kind)));
  return Value::object({{std::string(outcome_word(o.kind)), Value::string(o.message)}});
}

// Writes the lowest byte first by shifting, so the hashed bytes do not depend on the machine's
// byte order. With bytes = 4, 0x1234 gives 34 12 00 00.
void put_u64_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes = 8) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// --- reading ------------------------------------------------------------------

bool read_u32(Reader& r, std::uint32_t& out) {
  std::uint64_t v = 0;
  // The limit makes the cast below lossless: 4294967295 is accepted and 4294967296 refused.
  if (!r.unsigned_int(v, UINT32_MAX)) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

// The callbacks write straight into `out`, so a failed read can leave one of its two members set;
// read_list then drops the item.
bool read_range(Reader& r, SectorRange& out) {
  Field fields[] = {
      {"start_lsn", [&](Reader& x) { return read_u32(x, out.start_lsn); }, true},
      {"count", [&](Reader& x) { return read_u32(x, out.count); }, true},
  };
  return json::read_record(r, fields);
}

bool read_fingerprint(Reader& r, std::optional<Fingerprint>& out) {
  // No other JSON value starts with n, so one byte decides; null() then demands the whole word. A
  // null and a field left out both mean no fingerprint.
  if (r.peek('n')) {
    out.reset();
    return r.null();
  }
  // Filled as a local and copied at the end, so a record that fails half-way does not reach `out`.
  Fingerprint fp;
  Field fields[] = {
      {"offset", [&](Reader& x) { return x.unsigned_int(fp.offset); }, true},
      {"len", [&](Reader& x) { return x.unsigned_int(fp.len); }, true},
      {"hash", [&](Reader& x) { return x.unsigned_int(fp.hash); }, true},
  };
  if (!json::read_record(r, fields)) return false;
  out = fp;
  return true;
}

bool read_optional_u64(Reader& r, std::optional<std::uint64_t>& out) {
  if (r.peek('n')) {
    out.reset();
    return r.null();
  }
  std::uint64_t v = 0;
  if (!r.unsigned_int(v)) return false;
  out = v;
  return true;
}

// Accepts the two shapes that outcome_value writes, and also {"pass": null} and {"not_applicable":
// null}. An unknown word fails the read instead of falling back to some kind.
bool read_outcome(Reader& r, RecordedOutcome& out) {
  using K = RecordedOutcome::Kind;
  // The kinds without a message leave it empty, whatever `out` held before.
  out.message.clear();
  if (r.peek('"')) {
    std::string word;
    if (!r.string(word)) return false;
    if (word == "pass") out.kind = K::Pass;
    else if (word == "not_applicable") out.kind = K::NotApplicable;
    else return false;
    return true;
  }
  std::string word;
  if (!r.eat('{') || !r.string(word) || !r.eat(':')) return false;
  if (word == "pass" || word == "not_applicable") {
    if (!r.null()) return false;
    out.kind = word == "pass" ? K::Pass : K::NotApplicable;
  } else {
    if (word == "fail") out.kind = K::Fail;
    else if (word == "undecidable") out.kind = K::Undecidable;
    else if (word == "io_unavailable") out.kind = K::IoUnavailable;
    else return false;
    // These three kinds need a string after the colon; null is refused here, though an empty
    // string will do.
    if (!r.string(out.message)) return false;
  }
  return r.eat('}');
}

// A pair is an array of exactly two, such as ["some id", "pass"]; a missing or a third element is
// refused.
bool read_pair(Reader& r, std::pair<std::string, RecordedOutcome>& out) {
  if (!r.eat('[') || !r.string(out.first) || !r.eat(',') || !read_outcome(r, out.second)) return false;
  return r.eat(']');
}

// Reads an array whose elements read_one parses one by one. An element joins the list only after
// it was read whole, but earlier ones stay in `out` when a later one fails. The empty array is
// handled first because the loop demands an element, which also makes a trailing comma an error.
template <class T, class F>
bool read_list(Reader& r, std::vector<T>& out, F&& read_one) {
  out.clear();
  if (!r.eat('[')) return false;
  if (r.eat(']')) return true;
  do {
    T item{};
    if (!read_one(r, item)) return false;
    out.push_back(std::move(item));
  } while (r.eat(','));
  return r.eat(']');
}

// Null means no baseline, while a baseline with an empty outcomes list is still present. An empty
// object is refused, as outcomes is required.
bool read_baseline(Reader& r, std::optional<BaselineRecord>& out) {
  if (r.peek('n')) {
    out.reset();
    return r.null();
  }
  BaselineRecord rec;
  Field fields[] = {
      {"outcomes", [&](Reader& x) { return read_list(x, rec.outcomes, read_pair); }, true},
  };
  if (!json::read_record(r, fields)) return false;
  out = std::move(rec);
  return true;
}

// Leaves `out` alone when the word is unknown, and the failure refuses the whole manifest.
bool read_kind(Reader& r, BackupKind& out) {
  std::string word;
  if (!json::read_word(r, word)) return false;
  if (word == "sectors") out = BackupKind::Sectors;
  else if (word == "full_file") out = BackupKind::FullFile;
  else return false;
  return true;
}

}  // namespace

// These words are stored in the manifest and must stay equal to those read_kind accepts.
std::string_view kind_word(BackupKind k) { return k == BackupKind::FullFile ? "full_file" : "sectors"; }

// Fails only when one of the strings is not valid UTF-8. Empty optionals are written as null
// rather than left out, so the text has the same keys whatever the manifest holds.
std::expected<std::string, std::string> manifest_text(const Manifest& m) {
  std::vector<Value> ranges;
  for (const auto& r : m.ranges)
    ranges.push_back(Value::object({{"start_lsn", Value::uint(r.start_lsn)}, {"count", Value::uint(r.count)}}));
  Value fingerprint = Value::null();
  if (m.fingerprint) {
    fingerprint = Value::object({{"offset", Value::uint(m.fingerprint->offset)},
                                 {"len", Value::uint(m.fingerprint->len)},
                                 {"hash", Value::uint(m.fingerprint->hash)}});
  }
  Value baseline = Value::null();
  if (m.baseline) {
    std::vector<Value> pairs;
    for (const auto& [id, outcome] : m.baseline->outcomes)
      pairs.push_back(Value::array({Value::string(id), outcome_value(outcome)}));
    baseline = Value::object({{"outcomes", Value::array(std::move(pairs))}});
  }
  const auto optional_u64 = [](const std::optional<std::uint64_t>& v) { return v ? Value::uint(*v) : Value::null(); };
  // The members stand in the order of the field table in parse_manifest_text, and the writer keeps
  // that order.
  Value doc = Value::object({
      {"iso_path", Value::string(m.iso_path)},
      {"iso_size_before", Value::uint(m.iso_size_before)},
      {"timestamp", Value::string(m.timestamp)},
      {"tool_version", Value::string(m.tool_version)},
      {"kind", Value::string(std::string(kind_word(m.kind)))},
      {"ranges", Value::array(std::move(ranges))},
      {"fingerprint", std::move(fingerprint)},
      {"payload_hash", optional_u64(m.payload_hash)},
      {"integrity", optional_u64(m.integrity)},
      {"baseline", std::move(baseline)},
  });
  return json::dump_pretty(doc);
}

// Any damage gives nullopt without a reason, and a half-filled Manifest never leaves the function.
std::optional<Manifest> parse_manifest_text(std::string_view text) {
  Manifest m;
  Reader r(text);
  // The last entry tells whether the field is required. An optional one that is absent leaves the
  // member as Manifest initialises it. In the array form kind cannot be left out, because the
  // required ranges come after it.
  Field fields[] = {
      {"iso_path", [&](Reader& x) { return x.string(m.iso_path); }, true},
      {"iso_size_before", [&](Reader& x) { return x.unsigned_int(m.iso_size_before); }, true},
      {"timestamp", [&](Reader& x) { return x.string(m.timestamp); }, true},
      {"tool_version", [&](Reader& x) { return x.string(m.tool_version); }, true},
      {"kind", [&](Reader& x) { return read_kind(x, m.kind); }, false},
      {"ranges", [&](Reader& x) { return read_list(x, m.ranges, read_range); }, true},
      {"fingerprint", [&](Reader& x) { return read_fingerprint(x, m.fingerprint); }, false},
      {"payload_hash", [&](Reader& x) { return read_optional_u64(x, m.payload_hash); }, false},
      {"integrity", [&](Reader& x) { return read_optional_u64(x, m.integrity); }, false},
      {"baseline", [&](Reader& x) { return read_baseline(x, m.baseline); }, false},
  };
  // Text after the closing bracket is refused too, so two manifests run together do not pass as
  // the first.
  if (!json::read_record(r, fields) || !r.at_end()) return std::nullopt;
  return m;
}

// Hashes a fixed byte layout followed by the payload. A path of 5 bytes, one range and no
// fingerprint give 8 + 5 + 8 + 1 + 8 + 8 + 1 = 39 bytes before the payload. Any change to order or
// width makes stored values stop matching. The timestamp, tool version, payload hash and baseline
// are not covered, so changes there go unnoticed by this hash.
std::uint64_t manifest_integrity(std::string_view iso_path, std::uint64_t iso_size_before, BackupKind kind,
                                 std::span<const SectorRange> ranges, const std::optional<Fingerprint>& fingerprint,
                                 std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> record;
  // The length goes first, so that the end of the path cannot be confused with the fields behind
  // it.
  put_u64_le(record, iso_path.size());
  record.insert(record.end(), iso_path.begin(), iso_path.end());
  put_u64_le(record, iso_size_before);
  record.push_back(kind == BackupKind::FullFile ? 1 : 0);
  put_u64_le(record, ranges.size());
  for (const auto& r : ranges) {
    put_u64_le(record, r.start_lsn, 4);
    put_u64_le(record, r.count, 4);
  }
  // One byte records whether a fingerprint follows, so its absence is hashed as well.
  record.push_back(fingerprint ? 1 : 0);
  if (fingerprint) {
    put_u64_le(record, fingerprint->offset);
    put_u64_le(record, fingerprint->len);
    put_u64_le(record, fingerprint->hash);
  }
  hash::Fnv1a64 h;
  h.update(record);
  // The hash carries on from the record, which equals hashing both joined together but spares a
  // copy of the payload.
  h.update(payload);
  return h.value();
}

// Builds the summary from the manifest alone, without looking at the folder, so the file names
// listed below must match what the backup really writes for that kind.
std::string readme_text(const Manifest& m) {
  const bool full = m.kind == BackupKind::FullFile;
  const std::string title = full ? "Orvisk - backup (full file)" : "Orvisk - backup";
  std::vector<std::string> lines = {
      title,
      std::string(title.size(), '='),
      "Created:     " + m.timestamp,
      "Tool:        " + m.tool_version,
      "",
      "Source ISO:  " + m.iso_path,
      fmt::format("Size:        {} bytes", m.iso_size_before),
      "",
  };
  if (full) lines.emplace_back("This is a FULL copy of the original ISO (the edit grew the disc).");
  lines.emplace_back("To restore: open Orvisk, click \"Restore backup\",");
  lines.emplace_back("then pick this folder.");
  lines.emplace_back("");
  lines.emplace_back("Files in this folder:");
  lines.emplace_back("  manifest.json  - machine-readable metadata (used by Restore)");
  lines.emplace_back(full ? "  original.iso   - the complete original disc image"
                          : "  sectors.bin    - the original sector data");
  lines.emplace_back("  README.txt     - this file (human-readable summary)");
  std::string out;
  // Every line ends in CR LF, the last one included, unlike the manifest, which uses a bare LF.
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace sacd_core::backup
