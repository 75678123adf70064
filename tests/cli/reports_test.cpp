// The verdict functions of the verify and conformance commands over their
// inputs, the partial catalogue included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvisk/i18n.hpp"
#include "orvisk_cli/reports.hpp"

namespace {

namespace reports = orvisk_cli::reports;
namespace registry = sacd_core::conformance::registry;
using orvisk::sacd::verify::VerifyReport;
using Outcome = registry::CheckOutcome;

// Sets the language for the tests that compare sentences. There is no destructor, so English stays
// active after the test.
struct English {
  English() { orvisk::i18n::ACTIVE.set("en"); }
};

// One structural and one audio failure, one unreadable, one undecided, one
// pass and one check that does not apply.
registry::Result mixed() {
  // The order is part of the contract, because only() picks by position: 0 structural failure, 1
  // audio failure, 2 pass, 3 unreadable, 4 not applicable, 5 undecidable. Inserting an entry in
  // the middle would change the meaning of the rows that slice this list.
  return {{registry::CatalogId("master_toc.signature"), Outcome::fail("bad signature")},
          {registry::CatalogId("audio.plain_dsd_14_sector_format"), Outcome::fail("wrong frame")},
          {registry::CatalogId("area_toc.signature"), Outcome::pass()},
          {registry::CatalogId("trl1.order"), Outcome::io_unavailable("read failed")},
          {registry::CatalogId("dsf.header"), Outcome::not_applicable()},
          {registry::CatalogId("igl.size"), Outcome::undecidable("cannot tell")}};
}

// Takes n outcomes of mixed() starting at index from, so only(1, 2) is the audio failure plus the
// pass. from + n must not exceed 6, or the iterators run past the end.
registry::Result only(std::size_t from, std::size_t n) {
  auto all = mixed();
  return registry::Result(all.begin() + static_cast<std::ptrdiff_t>(from),
                          all.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// Builds a report as if the image had been opened and read, then lets sort_outcomes fill in the
// verdict. catalogue_size is the number of checks that ought to exist; anything above
// results.size() counts as missing, so it must not be smaller than that.
VerifyReport sorted(const registry::Result& results, std::size_t catalogue_size) {
  VerifyReport r;
  r.ok = r.readable = true;
  orvisk::sacd::verify::sort_outcomes(r, results, catalogue_size);
  return r;
}

TEST(VerifyVerdict, OutcomesAreSortedAndTheVerdictFollowsTheRule) {
  English en;
  struct Row {
    const char* name;
    registry::Result results;
    std::size_t catalogue;
    // Three states: true, false, and empty when no verdict can be given.
    std::optional<bool> conformant;
    int exit;
  };
  // A structural failure settles the matter: false and exit 1, even with 294 of 300 checks
  // missing. Otherwise an unreadable, undecided or missing check leaves the verdict empty with
  // exit 2. An audio failure alone keeps the structure conformant but exits with 3; raise its
  // catalogue from 2 to 3 and the one missing check turns that into 2.
  const std::vector<Row> rows = {
      {"every kind of outcome", mixed(), 6, false, 1},
      {"a structural failure in a partial catalogue", mixed(), 300, false, 1},
      {"only an audio failure", only(1, 2), 2, true, 3},
      {"an audio failure in a partial catalogue", only(1, 2), 3, std::nullopt, 2},
      {"an unreadable check", only(2, 2), 2, std::nullopt, 2},
      {"an undecided check", only(4, 2), 2, std::nullopt, 2},
      {"a pass and a check that does not apply", only(2, 1), 1, true, 0},
      {"the same in a partial catalogue", only(2, 1), 318, std::nullopt, 2},
  };
  for (const auto& row : rows) {
    const auto r = sorted(row.results, row.catalogue);
    EXPECT_EQ(r.conformant, row.conformant) << row.name;
    EXPECT_EQ(reports::verify_exit_code(r, std::nullopt), row.exit) << row.name;
    EXPECT_EQ(r.checks_run, row.results.size()) << row.name;
    EXPECT_EQ(r.checks_missing, row.catalogue - row.results.size()) << row.name;
  }
  const auto r = sorted(mixed(), 6);
  EXPECT_EQ(r.checks_passed, 1u);
  // The two failures of mixed() are split by kind: the structural one lands here, the audio one in
  // audio_violations.
  EXPECT_EQ(r.violations.size(), 1u);
  EXPECT_EQ(r.audio_violations.size(), 1u);
  // Each entry is the check and why; the sentence over them is said once.
  EXPECT_EQ(r.unreadable, std::vector<std::string>{"trl1.order: read failed"});
  EXPECT_EQ(r.undecidable.size(), 1u);
  // Only the end is compared, since a plain-language sentence may stand before the technical
  // detail.
  EXPECT_TRUE(r.violations[0].ends_with("Technical detail: master_toc.signature: bad signature")) << r.violations[0];
}

TEST(RenderVerify, TheThreeBodiesAndThePartialLine) {
  English en;
  // What closes the report when no full read of the audio was made, hence the sentence about the
  // start of each area.
  const std::string tail =
      "The recording level was not checked.\nThe audio was checked only at the start of each area.\n"
      "Tracks with a title: 3\nDESCRIPTION\n";
  // Fills the two fields the tail prints, which the check outcomes do not supply. The report is
  // taken by value, so the caller's copy is untouched.
  auto with = [](VerifyReport r) {
    r.titled_tracks = 3;
    r.output = "DESCRIPTION\n";
    return r;
  };
  const auto failed = with(sorted(mixed(), 6));
  const std::string failure_lines = "  " + failed.violations[0] + "\n";
  const std::string undecided = "Conformance: could not be decided - 1 check could not read the image:\n  " +
                                failed.unreadable[0] + "\nConformance: 1 check could not make sense of the part of "
                                "the disc it judges, so that part is unchecked:\n  " + failed.undecidable[0] + "\n";
  const std::string audio = "Audio:\n  " + failed.audio_violations[0] + "\n";
  // The first line says what the exit code says; OK only for a disc that conforms.
  const std::string no_verdict = "Verification reached NO VERDICT - the disc is not confirmed as conforming.\n";
  const std::string damaged = "Disc verified: the structure conforms, but the AUDIO IS DAMAGED.\n";
  // Of the six outcomes the not-applicable one is left out, giving 5. The 1 counts the structural
  // failure alone; the audio failure appears under its own heading further down.
  EXPECT_EQ(reports::render_verify(failed, std::nullopt), "Verification FAILED.\nConformance: 1 of 5 checks did not pass:\n" +
                                                 failure_lines + undecided + audio + tail);

  // Pass, unreadable, not applicable and undecidable: nothing failed, yet two checks gave no
  // answer, so the heading must not say OK.
  const auto open = with(sorted(only(2, 4), 4));
  EXPECT_EQ(reports::render_verify(open, std::nullopt), no_verdict + undecided + tail);

  const auto clean = with(sorted(only(2, 1), 1));
  EXPECT_EQ(reports::render_verify(clean, std::nullopt),
            "Disc verified: OK.\nThe disc's structure and all the data written to it conform: no violation found - "
            "1 of 1 check passed. The other 0 do not apply to this disc; every check that did apply delivered a "
            "verdict.\n" + tail);

  // One audio failure and one pass still read as "1 of 1 check passed", because the audio failure
  // is kept out of that count. The sentence also drops its claim about all the data written to the
  // disc.
  const auto audio_only = with(sorted(only(1, 2), 2));
  EXPECT_EQ(reports::render_verify(audio_only, std::nullopt),
            damaged + "The disc's structure conforms: no violation found - 1 of 1 check passed. The other 0 "
            "do not apply to this disc; every check that did apply delivered a verdict.\n" + audio + tail);

  // One result against a catalogue of 318 leaves 317 missing, so a pass without any failure is
  // still no verdict.
  const auto partial = with(sorted(only(2, 1), 318));
  EXPECT_EQ(reports::render_verify(partial, std::nullopt),
            no_verdict + "Conformance: only 1 of the 318 checks are in this build, so no verdict on the whole "
            "disc is given.\n" + tail);
}

TEST(ConformanceCode, EveryInputKind) {
  struct Row {
    const char* name;
    registry::Result results;
    std::size_t catalogue;
    int code;
  };
  // The same ranking as the verify exit code, reached from plain counts instead of a sorted
  // report. only(1, 3) holds an audio failure, a pass and an unreadable check: the unreadable one
  // wins, giving 2 and not 3.
  const std::vector<Row> rows = {
      {"a structural failure outranks everything", mixed(), 318, 1},
      {"an audio failure with an unreadable check", only(1, 3), 3, 2},
      {"an undecided check", only(4, 2), 2, 2},
      {"only an audio failure", only(1, 2), 2, 3},
      {"only an audio failure, checks missing", only(1, 2), 5, 2},
      {"clean", only(2, 1), 1, 0},
      {"clean, checks missing", only(2, 1), 2, 2},
  };
  for (const auto& row : rows)
    EXPECT_EQ(reports::conformance_code(reports::conformance_counts(row.results, row.catalogue), std::nullopt), row.code)
        << row.name;
  const auto c = reports::conformance_counts(mixed(), 318);
  // audio_fail is a part of fail, not an addition to it: 2 failures, 1 of them audio, leaves 1
  // structural. The kinds add up as 1 + 2 + 1 + 1 + 1 = 6, and 318 - 6 = 312 are missing.
  EXPECT_EQ(c, (reports::ConformanceCounts{.pass = 1, .fail = 2, .audio_fail = 1, .na = 1, .undec = 1, .io = 1,
                                           .total = 6, .missing = 312}));
}

TEST(ConfRepairLines, TheHintForEachFindingMix) {
  English en;
  const std::string repairable = "This disc can be brought to the standard with one command:";
  const std::string command = "  orvisk-cli edit <image.iso> --repair-standard";
  const std::string broken = "This disc is damaged: the program will not invent the missing bytes. Re-rip it.";
  const std::string not_repairable = "One step cannot fix this: the disc is not written the way the standard requires.";
  const std::vector<std::string> detail = {"DETAIL"};
  const std::vector<std::string> none;
  struct Row {
    const char* name;
    bool any_repairable;
    std::uint64_t broken;
    std::vector<std::string> details;
    // fail includes audio_fail, so the difference between them is the number of structural
    // failures.
    std::uint64_t fail, audio_fail;
    std::vector<std::string> lines;
  };
  // A repairable finding leads with the command and leaves the details out, adding the damage
  // sentence if something is broken too. Without one, the damage sentence comes first and the
  // details follow. With no finding at all, the counts decide: 2 failures with 1 audio leave a
  // structural one to explain, while 2 with 2 leave none and give no lines.
  const std::vector<Row> rows = {
      {"repairable", true, 0, detail, 3, 0, {repairable, command}},
      {"repairable and broken: the damage is said too", true, 2, none, 3, 0, {repairable, command, broken}},
      {"broken", false, 1, detail, 0, 0, {broken, "DETAIL"}},
      {"a non-standard text alone", false, 0, detail, 1, 0, {"DETAIL"}},
      {"failing structure, no finding", false, 0, none, 2, 1, {not_repairable}},
      {"failing audio checks alone", false, 0, none, 2, 2, {}},
      {"nothing", false, 0, none, 0, 0, {}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(reports::conf_repair_lines(row.any_repairable, row.broken, row.details, row.fail, row.audio_fail),
              row.lines)
        << row.name;
}

TEST(QuickAudioLines, OnlyTheFailingAudioChecks) {
  English en;
  const auto lines = reports::quick_audio_lines(mixed());
  // Fatal on purpose: the next line indexes the first entry, which must exist.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("audio.plain_dsd_14_sector_format: wrong frame")) << lines[0];
}

}  // namespace

namespace {

using orvisk::audio_check::AudioCheck;

// clean is passed in and not worked out from the lists, so a row must set it itself. With the
// default false, any lines given stand for damage; with true, they are the all-clean sentence.
AudioCheck audio(std::vector<std::string> lines, std::vector<std::string> unreadable = {},
                 std::vector<std::string> notices = {}, std::vector<std::string> seek = {}, bool clean = false) {
  AudioCheck a;
  a.clean = clean;
  a.lines = std::move(lines);
  a.unreadable = std::move(unreadable);
  a.notices = std::move(notices);
  a.seek_index = std::move(seek);
  return a;
}

AudioCheck clean_audio() { return audio({"All the audio was read; no damaged places."}, {}, {}, {}, true); }

}  // namespace

TEST(AudioBlock, HeadingAndLinesForEachInputMix) {
  English en;
  const std::vector<std::string> a = {"AUDIO CHECK FAILED"};
  const std::vector<std::string> none;
  // Belongs to the seek-index lines: it is expected in the rows that have them and in no other.
  const std::string advice = "It can be repaired with the edit command and the --repair-standard flag.\n";
  struct Row {
    const char* name;
    std::vector<std::string> violations;
    // Empty means that no full read was made, which differs from a read that found nothing.
    std::optional<AudioCheck> audio;
    std::string block;
  };
  // The block runs in a fixed order: failing checks, damage, unread places, seek lines with their
  // advice, then notices. The heading and its indentation cover just the first two, so unread
  // places alone get no heading. A failing check suppresses the all-clean line, which would
  // otherwise contradict it.
  const std::vector<Row> rows = {
      {"nothing at all", none, std::nullopt, ""},
      {"a failing check without a read", a, std::nullopt, "Audio:\n  AUDIO CHECK FAILED\n"},
      {"a clean read alone", none, clean_audio(), "All the audio was read; no damaged places.\n"},
      {"a clean read and a failing check: no all-clean line", a, clean_audio(), "Audio:\n  AUDIO CHECK FAILED\n"},
      {"damage lines", none, audio({"DAMAGE", "CLOSING"}), "Audio:\n  DAMAGE\n  CLOSING\n"},
      {"damage lines and a failing check", a, audio({"DAMAGE"}), "Audio:\n  AUDIO CHECK FAILED\n  DAMAGE\n"},
      {"only unreadable: no heading", none, audio({}, {"UNREAD 1", "UNREAD 2"}), "UNREAD 1\nUNREAD 2\n"},
      {"unreadable with a failing check", a, audio({}, {"UNREAD"}), "Audio:\n  AUDIO CHECK FAILED\nUNREAD\n"},
      {"every list of the read", none, audio({"DAMAGE"}, {"UNREAD"}, {"NOTICE", "ADVICE"}, {"SEEK 1", "SEEK 2"}),
       "Audio:\n  DAMAGE\nUNREAD\nSEEK 1\nSEEK 2\n" + advice + "NOTICE\nADVICE\n"},
      {"a clean read with notices and a seek line", none,
       audio({"All the audio was read; no damaged places."}, {}, {"NOTICE"}, {"SEEK"}, true),
       "All the audio was read; no damaged places.\nSEEK\n" + advice + "NOTICE\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(reports::audio_block(row.violations, row.audio), row.block) << row.name;
}

// The exit rules with a full read of the audio, over the structural verdict.
TEST(VerifyVerdict, TheFullReadOfTheAudioInTheExitCode) {
  English en;
  struct Row {
    const char* name;
    registry::Result results;
    std::size_t catalogue;
    std::optional<AudioCheck> audio;
    int exit;
    int conformance_exit;
  };
  // From strongest to weakest: a structural failure gives 1, unread audio or an undecided check
  // gives 2, damage gives 3. Damage together with unread audio is therefore 2. Notices and seek
  // lines do not alter the code, and a clean read does not cancel an audio check that failed.
  const std::vector<Row> rows = {
      {"clean everywhere", only(2, 1), 1, clean_audio(), 0, 0},
      {"a read that left audio unread", only(2, 1), 1, audio({}, {"UNREAD"}), 2, 2},
      {"unread audio beside damage", only(2, 1), 1, audio({"DAMAGE"}, {"UNREAD"}), 2, 2},
      {"damage lines", only(2, 1), 1, audio({"DAMAGE"}), 3, 3},
      {"only notices and seek lines", only(2, 1), 1, audio({"All the audio was read; no damaged places."}, {},
                                                           {"NOTICE"}, {"SEEK"}, true), 0, 0},
      {"a structural failure outranks unread audio", mixed(), 6, audio({}, {"UNREAD"}), 1, 1},
      {"an undecided check outranks damage", only(4, 2), 2, audio({"DAMAGE"}), 2, 2},
      {"a failing audio check and a clean read", only(1, 2), 2, clean_audio(), 3, 3},
  };
  for (const auto& row : rows) {
    const auto r = sorted(row.results, row.catalogue);
    // Both commands are run over the same inputs because each has its own function for the code,
    // one from the report and one from the counts, and the two must agree.
    EXPECT_EQ(reports::verify_exit_code(r, row.audio), row.exit) << row.name;
    EXPECT_EQ(reports::conformance_code(reports::conformance_counts(row.results, row.catalogue), row.audio),
              row.conformance_exit)
        << row.name;
  }
}

// When the read itself fails, a structural violation still says 1.
TEST(VerifyVerdict, AnAudioReadErrorKeepsAStructuralViolation) {
  struct Row {
    const char* name;
    registry::Result results;
    int exit;
  };
  // An audio violation alone gives 2 here, where a completed read would give 3: with the read
  // broken off, the audio cannot be judged.
  const std::vector<Row> rows = {
      {"with a structural violation", mixed(), 1},
      {"with only an audio violation", only(1, 2), 2},
      {"with nothing failing", only(2, 1), 2},
  };
  for (const auto& row : rows) {
    // The catalogue is as large as the result list, so no check is missing and the last two rows
    // owe their 2 to the failed read.
    EXPECT_EQ(reports::verify_audio_error_code(sorted(row.results, row.results.size())), row.exit) << row.name;
    EXPECT_EQ(reports::conformance_audio_error_code(reports::conformance_counts(row.results, row.results.size())),
              row.exit)
        << row.name;
  }
}

TEST(RenderVerify, TheFullReadOfTheAudio) {
  English en;
  auto with = [](VerifyReport r) {
    r.titled_tracks = 0;
    r.output = "D\n";
    return r;
  };
  // Unlike the report without a full read, this tail has no sentence saying that the audio was
  // checked only at the start of each area.
  const std::string tail = "The recording level was not checked.\nTracks with a title: 0\nD\n";
  const std::string conforms =
      "The disc's structure and all the data written to it conform: no violation found - 1 of 1 check passed. The "
      "other 0 do not apply to this disc; every check that did apply delivered a verdict.\n";
  // The wording for damaged audio: it vouches for the structure but no longer for all the data
  // written to the disc.
  const std::string structure =
      "The disc's structure conforms: no violation found - 1 of 1 check passed. The other 0 do not apply to this "
      "disc; every check that did apply delivered a verdict.\n";
  // One clean structural report serves all the rows, so the differences in heading and body come
  // from the audio argument.
  const auto clean = with(sorted(only(2, 1), 1));
  struct Row {
    const char* name;
    AudioCheck audio;
    std::string body;
  };
  const std::vector<Row> rows = {
      {"clean", clean_audio(), "Disc verified: OK.\n" + conforms + "All the audio was read; no damaged places.\n"},
      {"damage", audio({"DAMAGE"}),
       "Disc verified: the structure conforms, but the AUDIO IS DAMAGED.\n" + structure + "Audio:\n  DAMAGE\n"},
      {"unread only", audio({}, {"UNREAD"}),
       "Verification reached NO VERDICT - the disc is not confirmed as conforming.\n" + conforms + "UNREAD\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(reports::render_verify(clean, row.audio), row.body + tail) << row.name;
}

TEST(AudioProgress, GigabytesToATenth) {
  struct Row {
    std::uint64_t bytes;
    const char* lang;
    const char* text;
  };
  // A gigabyte is 1,000,000,000 bytes here, and halves round up: 49,999,999 bytes stay at 0.0
  // while 50,000,000 become 0.1. Rounding may carry into the whole part, as 9.95 becomes 10.0. The
  // decimal mark follows the active language.
  const std::vector<Row> rows = {
      {0, "en", "0.0"},
      {49'999'999, "en", "0.0"},
      {50'000'000, "en", "0.1"},
      {1'250'000'000, "en", "1.3"},
      {4'700'000'000, "en", "4.7"},
      {9'950'000'000, "en", "10.0"},
      {1'250'000'000, "ru", "1,3"},
      // Near the top of the 64-bit range, where bytes * 10 would wrap.
      {18'446'744'073'709'551'615ULL, "en", "18446744073.7"},
  };
  for (const auto& row : rows) {
    orvisk::i18n::ACTIVE.set(row.lang);
    EXPECT_EQ(reports::gigabytes_text(row.bytes), row.text) << row.bytes;
  }
  // The rows change a setting that outlives the test, so English is put back whatever language the
  // last row used.
  orvisk::i18n::ACTIVE.set("en");
}

TEST(AudioProgress, QuietWithinHalfASecondButTheLastCallShows) {
  English en;
  using namespace std::chrono;
  steady_clock::time_point now{};
  // The clock is a lambda that reads now by reference, so moving now forward or back drives the
  // half-second rule without waiting.
  reports::AudioProgressLine line([&] { return now; });
  struct Step {
    nanoseconds advance;  // before the call; negative: the clock went back
    std::uint64_t done;
    std::optional<std::string> shown;
  };
  const std::uint64_t total = 4'700'000'000;
  // Advances add up from the last line shown: 100 ms and 399,999,999 ns fall one nanosecond short
  // of half a second, and the next 1 ns reaches it exactly, so 1.25 GB is shown as 1.3. The first
  // call shows without any wait. A clock that jumps back 2 s keeps the line quiet, but done equal
  // to total shows regardless of the time, and does so again when repeated.
  const std::vector<Step> steps = {
      {0ns, 0, "Read 0.0 of 4.7 GB"},
      {100ms, 1'000'000'000, std::nullopt},
      {399'999'999ns, 1'100'000'000, std::nullopt},
      {1ns, 1'250'000'000, "Read 1.3 of 4.7 GB"},
      {-2s, 2'000'000'000, std::nullopt},
      {10ms, total, "Read 4.7 of 4.7 GB"},
      {0ns, total, "Read 4.7 of 4.7 GB"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The clock has to move before the call, since update reads it to decide whether to show.
    now += steps[i].advance;
    EXPECT_EQ(line.update(steps[i].done, total), steps[i].shown) << i;
  }
}
