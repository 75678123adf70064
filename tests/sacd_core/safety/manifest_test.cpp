// The text forms of a backup folder: manifest.json written to the letter,
// read back by the strict rules in both shapes, and the read-me.
#include <gtest/gtest.h>

#include <string>

#include "kit/files.hpp"
#include "kit/temp.hpp"
#include "sacd_core/safety/backup.hpp"

namespace {

using namespace sacd_core::backup;
using sacd_core::diag::Diag;
using sacd_core::error::SacdError;

// The manifest the text and read-me tests start from, with numbers chosen near the edges of their
// types. The expected texts below repeat these values by hand, so a change here has to be carried
// into each of them.
Manifest sector_manifest(bool with_fingerprint) {
  Manifest m;
  m.iso_path = "C:\\Discs\\a \"b\".iso";
  // 4,294,967,296 is 2^32, so the product 12,884,901,888 needs more than 32 bits; the ULL suffix
  // keeps the multiplication in 64 bits as well.
  m.iso_size_before = 4'294'967'296ULL * 3;
  m.timestamp = "2025-01-02T03:04:05Z";
  m.tool_version = "2.12.0";
  m.kind = BackupKind::Sectors;
  // The first range covers sectors 510 to 512. The second has the greatest 32-bit start and a
  // count of zero, and the writer has to keep it in the list instead of dropping it as empty.
  m.ranges = {{510, 3}, {4'294'967'295U, 0}};
  // The hash is 2^64 - 1, the greatest unsigned 64-bit value. Carried through a signed integer or
  // a double it would come out as another number.
  if (with_fingerprint) m.fingerprint = Fingerprint{1'179'648, 262'144, 18'446'744'073'709'551'615ULL};
  m.payload_hash = 9'007'199'254'740'993ULL;  // 2^53 + 1: no double holds it
  // This value lies above 2^63 - 1, so a signed 64-bit integer could not hold it.
  m.integrity = 14'695'981'039'346'656'037ULL;
  return m;
}

TEST(ManifestText, SectorBackupWithFingerprint) {
  // The comparison is byte for byte, so key order, the two-space indent and the missing newline
  // after the last brace are all part of the form. In a raw string the backslashes stand as they
  // are in the file: the path C:\Discs\a "b".iso has each backslash doubled and each quote
  // escaped. A baseline that was never set is still written, as null.
  const std::string want = R"({
  "iso_path": "C:\\Discs\\a \"b\".iso",
  "iso_size_before": 12884901888,
  "timestamp": "2025-01-02T03:04:05Z",
  "tool_version": "2.12.0",
  "kind": "sectors",
  "ranges": [
    {
      "start_lsn": 510,
      "count": 3
    },
    {
      "start_lsn": 4294967295,
      "count": 0
    }
  ],
  "fingerprint": {
    "offset": 1179648,
    "len": 262144,
    "hash": 18446744073709551615
  },
  "payload_hash": 9007199254740993,
  "integrity": 14695981039346656037,
  "baseline": null
})";
  // A failed result never equals a string, so this one comparison checks both that the writer
  // succeeded and what it wrote.
  EXPECT_EQ(manifest_text(sector_manifest(true)), want);
}

// Absent parts keep their keys: no fingerprint gives null, and an empty list of ranges gives [] on
// one line with no break inside the brackets.
TEST(ManifestText, SectorBackupWithoutFingerprintAndNoRanges) {
  Manifest m = sector_manifest(false);
  m.ranges.clear();
  m.iso_path = "/d/x.iso";
  const std::string want = R"({
  "iso_path": "/d/x.iso",
  "iso_size_before": 12884901888,
  "timestamp": "2025-01-02T03:04:05Z",
  "tool_version": "2.12.0",
  "kind": "sectors",
  "ranges": [],
  "fingerprint": null,
  "payload_hash": 9007199254740993,
  "integrity": 14695981039346656037,
  "baseline": null
})";
  EXPECT_EQ(manifest_text(m), want);
}

// Covers the five outcome kinds and a manifest with no ranges, fingerprint or integrity. Here
// integrity is never set and comes out as null, while the size of zero is a real value and comes
// out as 0.
TEST(ManifestText, FullFileWithEveryOutcomeForm) {
  Manifest m;
  m.iso_path = "/d/\u00e9t\u00e9.iso";
  m.iso_size_before = 0;
  m.timestamp = "1970-01-01T00:00:00Z";
  m.tool_version = "unknown";
  m.kind = BackupKind::FullFile;
  m.payload_hash = 14'695'981'039'346'656'037ULL;
  using K = RecordedOutcome::Kind;
  // Pass and NotApplicable carry no message and are written as a bare word. The other three become
  // an object with one member, whose key is the kind and whose value is the message.
  m.baseline = BaselineRecord{{
      {"a.pass", {K::Pass, ""}},
      {"a.fail", {K::Fail, "Field \"x\"\tbad\n"}},
      {"a.na", {K::NotApplicable, ""}},
      {"a.und", {K::Undecidable, "cannot tell"}},
      {"a.io", {K::IoUnavailable, "read failed: \x01"}},
  }};
  // The tab and newline of the a.fail message are real characters in the manifest above, but
  // two-character escapes in this raw string, because JSON does not allow bare control characters
  // inside a string.
  const std::string want = R"({
  "iso_path": "/d/été.iso",
  "iso_size_before": 0,
  "timestamp": "1970-01-01T00:00:00Z",
  "tool_version": "unknown",
  "kind": "full_file",
  "ranges": [],
  "fingerprint": null,
  "payload_hash": 14695981039346656037,
  "integrity": null,
  "baseline": {
    "outcomes": [
      [
        "a.pass",
        "pass"
      ],
      [
        "a.fail",
        {
          "fail": "Field \"x\"\tbad\n"
        }
      ],
      [
        "a.na",
        "not_applicable"
      ],
      [
        "a.und",
        {
          "undecidable": "cannot tell"
        }
      ],
      [
        "a.io",
        {
          "io_unavailable": "read failed: \u0001"
        }
      ]
    ]
  }
})";
  const auto text = manifest_text(m);
  // The lines after this one dereference the result, so the test has to stop here if the writer
  // failed.
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, want);
  // What is written reads back the same, baseline and exact hashes included.
  EXPECT_EQ(parse_manifest_text(*text), m);
  // This round trip covers ranges, the fingerprint and the greatest hash. A reader going through
  // double would turn 9007199254740993 into 9007199254740992 and fail here.
  EXPECT_EQ(parse_manifest_text(*manifest_text(sector_manifest(true))), sector_manifest(true));
}

// The writer reports failure instead of replacing or dropping the bad byte, so a manifest is never
// written with a message that differs from the recorded one.
TEST(ManifestText, TextThatIsNotUtf8IsAWriterFailure) {
  Manifest m = sector_manifest(false);
  // The byte 0xFF cannot occur anywhere in UTF-8. It sits in an outcome message, the most deeply
  // nested string, so a check of the top-level fields alone would miss it.
  m.baseline = BaselineRecord{{{"a.fail", {RecordedOutcome::Kind::Fail, "bad \xff byte"}}}};
  EXPECT_FALSE(manifest_text(m));
}

// Both forms end their lines with CR LF, and the underline is as long as the title: 15 characters
// for sectors, 27 for a full file.
TEST(ReadmeText, SectorAndFullFileForms) {
  Manifest m = sector_manifest(true);
  m.iso_size_before = 1234;
  const std::string sector =
      "Orvisk - backup\r\n"
      "===============\r\n"
      "Created:     2025-01-02T03:04:05Z\r\n"
      "Tool:        2.12.0\r\n"
      "\r\n"
      "Source ISO:  C:\\Discs\\a \"b\".iso\r\n"
      "Size:        1234 bytes\r\n"
      "\r\n"
      "To restore: open Orvisk, click \"Restore backup\",\r\n"
      "then pick this folder.\r\n"
      "\r\n"
      "Files in this folder:\r\n"
      "  manifest.json  - machine-readable metadata (used by Restore)\r\n"
      "  sectors.bin    - the original sector data\r\n"
      "  README.txt     - this file (human-readable summary)\r\n";
  EXPECT_EQ(readme_text(m), sector);
  // Only the kind changes; the ranges and the fingerprint stay set. The title, the extra sentence
  // and the name of the payload file therefore have to follow from the kind alone.
  m.kind = BackupKind::FullFile;
  const std::string full =
      "Orvisk - backup (full file)\r\n"
      "===========================\r\n"
      "Created:     2025-01-02T03:04:05Z\r\n"
      "Tool:        2.12.0\r\n"
      "\r\n"
      "Source ISO:  C:\\Discs\\a \"b\".iso\r\n"
      "Size:        1234 bytes\r\n"
      "\r\n"
      "This is a FULL copy of the original ISO (the edit grew the disc).\r\n"
      "To restore: open Orvisk, click \"Restore backup\",\r\n"
      "then pick this folder.\r\n"
      "\r\n"
      "Files in this folder:\r\n"
      "  manifest.json  - machine-readable metadata (used by Restore)\r\n"
      "  original.iso   - the complete original disc image\r\n"
      "  README.txt     - this file (human-readable summary)\r\n";
  EXPECT_EQ(readme_text(m), full);
}

// --- the three readers ----------------------------------------------------------

constexpr const char* BASE_OBJECT =
    R"({"iso_path":"/d/a.iso","iso_size_before":5,"timestamp":"t","tool_version":"v","ranges":[]})";

// Puts the extra text just before the closing brace, so it must be empty or begin with a comma.
// With an empty string the result equals BASE_OBJECT, which lets rows look up a position in
// object_with("") and use it in a longer object.
std::string object_with(const std::string& extra) {
  return R"({"iso_path":"/d/a.iso","iso_size_before":5,"timestamp":"t","tool_version":"v","ranges":[])" + extra + "}";
}

// What one reader gave, in one word: "ok:<detail>", or the error's name.
std::string outcome_of(const std::expected<std::string, SacdError>& r) {
  // The three readers return different things on success, so each is first brought to a string;
  // errors are then reduced to a name that a table cell can hold.
  if (r) return "ok:" + *r;
  if (const auto* l = r.error().get_if<SacdError::Localized>()) return std::string(l->diag.name());
  if (r.error().get_if<SacdError::Io>()) return "Io";
  // An error of some other kind matches no cell in the table, so its debug text appears in the
  // failure message.
  return r.error().debug();
}

// Puts each text through the three readers and compares their answers. They agree on the kind of
// error for nearly all bad input; they part over a missing file, where each has its own error, and
// over bad UTF-8, which backup_kind reports as a missing manifest.
TEST(ManifestReaders, TableOfManifests) {
  // The object with an empty pad is 99 bytes long, so the pad gets 1,048,477 and the whole text is
  // exactly 1,048,576 bytes. The row just past the limit adds one more x.
  const std::string big_pad(1'048'576 - std::string(object_with(R"(,"pad":"")")).size(), 'x');
  struct Row {
    std::string name;
    std::optional<std::string> text;  // nothing: no manifest.json at all
    std::string parse;                // parse_manifest: "ok:<kind>" or the error
    std::string kind;                 // backup_kind
    std::string target;               // backup_target
  };
  // Rules the rows pin down: an object without a kind reads as sectors. The array form goes by
  // position and needs the first six of its ten fields. Unknown members may repeat but must be
  // well formed, while a known key may stand only once. Sizes must be plain non-negative integers
  // below 2^64, so 1.0 and 1e3 are refused although their values are whole, and a count stops at
  // 2^32 - 1.
  const std::vector<Row> rows = {
      {"missing file", std::nullopt, "Io", "BackupManifestMissingShort", "BackupManifestMissing"},
      {"object form, older fields absent", BASE_OBJECT, "ok:sectors", "ok:sectors", "ok:/d/a.iso"},
      {"array form of all ten",
       R"(["/d/a.iso",5,"t","v","full_file",[[1,2]],[3,262144,4],7,null,[[["x","pass"]]]])", "ok:full_file",
       "ok:full_file", "ok:/d/a.iso"},
      {"array form of the first six", R"(["/d/a.iso",5,"t","v","sectors",[]])", "ok:sectors", "ok:sectors",
       "ok:/d/a.iso"},
      {"array form of five", R"(["/d/a.iso",5,"t","v","sectors"])", "BackupManifestDamaged",
       "BackupManifestDamaged", "BackupManifestDamaged"},
      {"array form of eleven", R"(["/d/a.iso",5,"t","v","sectors",[],null,null,null,null,1])",
       "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
      {"nested unknown member", object_with(R"(,"extra":{"a":[[[{"b":[1,-2.5e3,true,false,null,"s"]}]]]})"),
       "ok:sectors", "ok:sectors", "ok:/d/a.iso"},
      {"unknown member twice", object_with(R"(,"x":1,"x":2)"), "ok:sectors", "ok:sectors", "ok:/d/a.iso"},
      {"unknown member badly formed", object_with(R"(,"x":[1,])"), "BackupManifestDamaged",
       "BackupManifestDamaged", "BackupManifestDamaged"},
      {"own key twice", object_with(R"(,"iso_path":"/d/b.iso")"), "BackupManifestDamaged", "BackupManifestDamaged",
       "BackupManifestDamaged"},
      {"byte-order mark", "\xEF\xBB\xBF" + std::string(BASE_OBJECT), "BackupManifestDamaged",
       "BackupManifestDamaged", "BackupManifestDamaged"},
      {"exactly 1 MiB", object_with(R"(,"pad":")" + big_pad + "\""), "ok:sectors", "ok:sectors", "ok:/d/a.iso"},
      {"1 MiB and one byte", object_with(R"(,"pad":")" + big_pad + "x\""), "BackupManifestDamaged",
       "BackupManifestDamaged", "BackupManifestDamaged"},
      {"count 2^32-1", object_with(R"(,"kind":"sectors")").replace(
                           std::string(object_with("")).find("[]"), 2, R"([{"start_lsn":0,"count":4294967295}])"),
       "ok:sectors", "ok:sectors", "ok:/d/a.iso"},
      {"count 2^32", R"(["/d/a.iso",5,"t","v","sectors",[{"start_lsn":0,"count":4294967296}]])",
       "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
      {"size as 1.0", R"({"iso_path":"/d/a.iso","iso_size_before":1.0,"timestamp":"t","tool_version":"v","ranges":[]})",
       "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
      {"size as \"5\"", R"({"iso_path":"/d/a.iso","iso_size_before":"5","timestamp":"t","tool_version":"v","ranges":[]})",
       "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
      {"size as -1", R"({"iso_path":"/d/a.iso","iso_size_before":-1,"timestamp":"t","tool_version":"v","ranges":[]})",
       "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
      {"size as 1e3", R"({"iso_path":"/d/a.iso","iso_size_before":1e3,"timestamp":"t","tool_version":"v","ranges":[]})",
       "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
      {"size 2^64", R"({"iso_path":"/d/a.iso","iso_size_before":18446744073709551616,"timestamp":"t","tool_version":"v","ranges":[]})",
       "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
      {"kind \"Sectors\"", object_with(R"(,"kind":"Sectors")"), "BackupManifestDamaged", "BackupManifestDamaged",
       "BackupManifestDamaged"},
      {"kind as one-member object", object_with(R"(,"kind":{"full_file":null})"), "ok:full_file", "ok:full_file",
       "ok:/d/a.iso"},
      {"outcome {\"pass\":null}", object_with(R"(,"baseline":{"outcomes":[["c.d",{"pass":null}]]})"), "ok:sectors",
       "ok:sectors", "ok:/d/a.iso"},
      {"outcome {\"fail\":null}", object_with(R"(,"baseline":{"outcomes":[["c.d",{"fail":null}]]})"),
       "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
      {"outcome word unknown", object_with(R"(,"baseline":{"outcomes":[["c.d","passed"]]})"),
       "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
      {"pair of three", object_with(R"(,"baseline":{"outcomes":[["c.d","pass","x"]]})"), "BackupManifestDamaged",
       "BackupManifestDamaged", "BackupManifestDamaged"},
      {"required key missing", R"({"iso_path":"/d/a.iso","timestamp":"t","tool_version":"v","ranges":[]})",
       "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
      {"null where not allowed", object_with("").replace(std::string(object_with("")).find("\"t\""), 3, "null"),
       "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
      {"fingerprint of two", object_with(R"(,"fingerprint":[1,2])"), "BackupManifestDamaged",
       "BackupManifestDamaged", "BackupManifestDamaged"},
      {"trailing text", std::string(BASE_OBJECT) + " x", "BackupManifestDamaged", "BackupManifestDamaged",
       "BackupManifestDamaged"},
      {"trailing white space", std::string(BASE_OBJECT) + " \r\n\t", "ok:sectors", "ok:sectors", "ok:/d/a.iso"},
      {"a bare string", R"("sectors")", "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
      {"bad UTF-8 inside a string", object_with(",\"pad\":\"\xC3\x28\""), "BackupManifestDamaged",
       "BackupManifestMissingShort", "BackupManifestDamaged"},
      {"lone surrogate escape", object_with(R"(,"pad":"\ud800")"), "BackupManifestDamaged", "BackupManifestDamaged",
       "BackupManifestDamaged"},
      {"escaped path", R"({"iso_path":"/D\\\u00e9.iso","iso_size_before":5,"timestamp":"t","tool_version":"v","ranges":[]})",
       "ok:sectors", "ok:sectors", "ok:/D\\\u00e9.iso"},
      // A recorded path names one file wherever the program runs, and the one
      // the system opens.
      {"a relative path", R"({"iso_path":"C:\\D\\a.iso","iso_size_before":5,"timestamp":"t","tool_version":"v","ranges":[]})",
       "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
      {"a NUL in the path", R"({"iso_path":"/d/a.iso\u0000.txt","iso_size_before":5,"timestamp":"t","tool_version":"v","ranges":[]})",
       "BackupManifestDamaged", "BackupManifestDamaged", "BackupManifestDamaged"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new folder for each row, so the row without a manifest cannot find the one written by the
    // row before.
    kit::TempDir dir;
    if (row.text) kit::write_file(dir / "manifest.json", *row.text);
    auto parsed = parse_manifest(dir / "manifest.json");
    // parse_manifest gives a whole manifest; only its kind is kept as the word, and an error is
    // passed on unchanged so that outcome_of can name it.
    std::expected<std::string, SacdError> parse_word =
        parsed ? std::expected<std::string, SacdError>(std::string(kind_word(parsed->kind)))
               : std::unexpected(parsed.error());
    EXPECT_EQ(outcome_of(parse_word), row.parse);
    EXPECT_EQ(outcome_of(backup_kind(dir.path())), row.kind);
    EXPECT_EQ(outcome_of(backup_target(dir.path())), row.target);
  }
}

// The two shapes may be mixed at each level: the outer array holds a range and a fingerprint as
// objects, and the outer object holds them as arrays. The object also lists its keys in reverse
// order, since there names and not positions decide.
TEST(ManifestReaders, ArrayAndObjectFormsReadTheSame) {
  const auto from_array =
      parse_manifest_text(R"(["/d/a.iso",5,"t","v","full_file",[[1,2],{"count":4,"start_lsn":3}],)"
                          R"({"hash":6,"offset":7,"len":262144},8,9,[[["x",{"fail":"m"}]]]])");
  const auto from_object = parse_manifest_text(
      R"({"baseline":{"outcomes":[["x",{"fail":"m"}]]},"integrity":9,"payload_hash":8,)"
      R"("fingerprint":[7,262144,6],"ranges":[{"start_lsn":1,"count":2},[3,4]],"kind":"full_file",)"
      R"("tool_version":"v","timestamp":"t","iso_size_before":5,"iso_path":"/d/a.iso"})");
  // Checked first because two failed results with the same error would also compare equal.
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array, from_object);
  // Compares with literal values as well, since a start and count swapped in both forms would
  // still leave the two results equal.
  EXPECT_EQ(from_array->ranges, (std::vector<SectorRange>{{1, 2}, {3, 4}}));
  EXPECT_EQ(from_array->fingerprint, (Fingerprint{7, 262'144, 6}));
  EXPECT_EQ(from_array->baseline->outcomes.at(0).second, (RecordedOutcome{RecordedOutcome::Kind::Fail, "m"}));
}

// A parser that calls itself for each bracket would need 200,000 nested calls here and could run
// out of stack.
TEST(ManifestReaders, DeepNestingInAnUnknownMemberIsSkippedWithoutRecursion) {
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  EXPECT_TRUE(parse_manifest_text(object_with(",\"deep\":" + deep)));
  // Without its first character the text has 199,999 opening and 200,000 closing brackets, so
  // skipping a member must still notice that they do not balance.
  EXPECT_FALSE(parse_manifest_text(object_with(",\"deep\":" + deep.substr(1))));
}

}  // namespace
