// Fitting an imported release into the text budget: which performer text is
// cut first, when cutting stops, that the cut text goes through the
// caller's transform, the real engine on a kit image, the credit map shift
// and the area match lines.
#include <gtest/gtest.h>

#include "app/lang_guard.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/online/credit_fit.hpp"
#include "orvisk/online/release_apply.hpp"
#include "sacd_core/image/read.hpp"

namespace {

using namespace orvisk;
using namespace orvisk::release_apply;
namespace edit = sacd_core::edit;
using edit::EditError;
using edit::TrackField;
using edit::edits::SetTrackField;

// Builds the refusal from the inside out: overflow(0) is the bare FieldTooLong, and overflow(3) is
// the same error inside three PlanEditFailed layers.
EditError overflow(int wrappers = 1) {
  EditError e = EditError::FieldTooLong{"TrackText.block", 70000, 65536};
  for (int i = 0; i < wrappers; ++i) e = EditError::PlanEditFailed{0, e};
  return e;
}

// Accepts the plan once its performer texts add up to at most `budget` bytes.
struct Budget {
  std::size_t budget;
  int attempts = 0;
  EditError refusal = overflow();
  ApplyPlan fn() {
    // The lambda keeps a pointer to this Budget, so the object must stay in place and outlive the
    // returned function. On success it hands back the disc it was given, since the tests look at
    // the plan and not at an edited disc.
    return [this](const sacd_core::read::Disc& d, const edit::EditPlan& plan) -> std::expected<sacd_core::read::Disc, EditError> {
      ++attempts;
      // Adds the value of any SetTrackField edit, titles included, so text that cannot be cut
      // still uses up the budget.
      std::size_t total = 0;
      for (const auto& e : plan.edits) {
        if (const auto* s = std::get_if<SetTrackField>(&e)) total += s->value.size();
      }
      if (total <= budget) return d;
      return std::unexpected(refusal);
    };
  }
};

SetTrackField performer(std::uint8_t area, std::uint8_t track, std::size_t size) {
  return SetTrackField{area, track, 0, TrackField::Performer, std::string(size, 'p')};
}

const std::vector<PerformerCredit> CREDITS{{"Ann", "violin"}, {"Bo", std::nullopt}};  // names only: "Ann; Bo"

// std::get throws on another kind of edit, so this is for plans made of SetTrackField alone.
std::vector<std::string> values(const edit::EditPlan& plan) {
  std::vector<std::string> out;
  for (const auto& e : plan.edits) out.push_back(std::get<SetTrackField>(e).value);
  return out;
}

TEST(CreditFit, CutsTheLongestFirstAndStopsWhenItFits) {
  struct Case {
    const char* name;
    std::vector<SetTrackField> edits;
    std::size_t budget;
    std::vector<TrimNotice> notices;  // empty and !fits: refused
    bool fits;
  };
  // Names only, a text shrinks to the 7 bytes of "Ann; Bo". With 80 and 120 bytes, cutting the
  // longer leaves 87, which fits 150 but not 20; cutting both leaves 14, which fits 20 but not 5.
  // Of two equal texts of 50 bytes one is cut, leaving 57 within 60, and the lower area, then the
  // lower track, goes first.
  const Case cases[] = {
      {"fits at once", {performer(0, 1, 120), performer(0, 2, 80)}, 200, {}, true},
      {"longest first", {performer(0, 1, 80), performer(0, 2, 120)}, 150, {{0, 2}}, true},
      {"then the next", {performer(0, 1, 80), performer(0, 2, 120)}, 20, {{0, 2}, {0, 1}}, true},
      {"equal: smaller track", {performer(0, 5, 50), performer(0, 3, 50)}, 60, {{0, 3}}, true},
      {"equal: smaller area", {performer(1, 1, 50), performer(0, 9, 50)}, 60, {{0, 9}}, true},
      {"nothing left", {performer(0, 1, 80), performer(0, 2, 120)}, 5, {}, false},
  };
  for (const Case& c : cases) {
    edit::EditPlan plan;
    CreditMap credits;
    for (std::size_t i = 0; i < c.edits.size(); ++i) {
      plan.edits.push_back(c.edits[i]);
      // The credit map is keyed by the position of an edit in plan.edits, so the two must be
      // filled in step.
      credits[i] = CREDITS;
    }
    Budget b{c.budget};
    auto r = apply_plan_with_credit_budget_fit({}, plan, credits, {}, b.fn());
    ASSERT_EQ(r.has_value(), c.fits) << c.name;
    if (r) {
      EXPECT_EQ(r->notices, c.notices) << c.name;
    }
    // One attempt with the plan as it came and one after each cut. In the row that never fits both
    // edits are cut, which makes three attempts.
    EXPECT_EQ(b.attempts, static_cast<int>(c.fits ? c.notices.size() + 1 : c.edits.size() + 1)) << c.name;
    if (!c.fits) {
      EXPECT_EQ(values(plan), (std::vector<std::string>{"Ann; Bo", "Ann; Bo"})) << c.name;  // cut values stay
      EXPECT_EQ(r.error(), overflow()) << c.name;
    }
  }
}

// The overflow is recognised by its block name at any depth of wrapping. Other blocks and other
// kinds of error end after the first attempt, as cutting performer text is no answer to them.
TEST(CreditFit, OnlyATrackTextOverflowIsAnsweredByCutting) {
  struct Case {
    EditError refusal;
    bool cuts;
  };
  const Case cases[] = {
      {overflow(0), true},
      {overflow(3), true},
      {EditError::PlanEditFailed{0, EditError(EditError::FieldTooLong{"MasterText.block", 9, 8})}, false},
      {EditError::FieldTooLong{"TrackWebLinkList.block", 9, 8}, false},
      {EditError::CannotRemoveLastLocale{}, false},
  };
  for (const Case& c : cases) {
    edit::EditPlan plan{{performer(0, 1, 100)}};
    Budget b{10, 0, c.refusal};
    auto r = apply_plan_with_credit_budget_fit({}, plan, {{0, CREDITS}}, {}, b.fn());
    EXPECT_EQ(r.has_value(), c.cuts) << c.refusal.name();  // "Ann; Bo" is within 10 bytes
    EXPECT_EQ(b.attempts, c.cuts ? 2 : 1) << c.refusal.name();
  }
}

TEST(CreditFit, RefusalsComeBackUnchanged) {
  // Not an overflow: returned at once, nothing cut.
  edit::EditPlan plan{{performer(0, 1, 100)}};
  // Wrapped just like the overflow that is answered by cutting, so the name of the block alone
  // makes the difference.
  const EditError other = EditError::PlanEditFailed{0, EditError(EditError::FieldTooLong{"MasterText.block", 9, 8})};
  Budget b{10, 0, other};
  auto r = apply_plan_with_credit_budget_fit({}, plan, {{0, CREDITS}}, {}, b.fn());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), other);
  EXPECT_EQ(b.attempts, 1);
  EXPECT_EQ(values(plan), (std::vector<std::string>{std::string(100, 'p')}));

  // Already names only, or no credits, or not a performer: never chosen.
  edit::EditPlan fixed{{SetTrackField{0, 1, 0, TrackField::Performer, "Ann; Bo"},
                        SetTrackField{0, 2, 0, TrackField::Performer, std::string(90, 'q')},
                        SetTrackField{0, 3, 0, TrackField::Title, std::string(90, 't')}}};
  // The texts add up to 187 bytes against 5, yet no edit qualifies: the first already reads as
  // names only, the second has no entry in the credit map, and the third has one but is a title.
  // With nothing to cut, the first refusal is final.
  Budget never{5};
  auto refused = apply_plan_with_credit_budget_fit({}, fixed, {{0, CREDITS}, {2, CREDITS}}, {}, never.fn());
  ASSERT_FALSE(refused);
  EXPECT_EQ(never.attempts, 1);
  EXPECT_EQ(std::get<SetTrackField>(fixed.edits[2]).value, std::string(90, 't'));

  // With no edits at all the call must return the refusal and not go on trying.
  edit::EditPlan empty;
  EXPECT_FALSE(apply_plan_with_credit_budget_fit({}, empty, {}, {}, [](const auto&, const auto&) -> std::expected<sacd_core::read::Disc, EditError> {
    return std::unexpected(overflow());
  }));
}

TEST(CreditFit, TheCutTextGoesThroughTheTransform) {
  // A transliterated import: the names-only text must come out transformed
  // as well, and a value already equal to the transformed form is not cut.
  const std::vector<PerformerCredit> cyrillic{{"Анна", "скрипка"}};
  auto translit = [](std::string s) { return s == "Анна" ? std::string("Anna") : s; };
  edit::EditPlan plan{{SetTrackField{0, 1, 0, TrackField::Performer, "Anna (skripka)"},
                       SetTrackField{0, 2, 0, TrackField::Performer, "Anna"}}};
  // The texts take 14 and 4 bytes, 18 in all. Cutting the first to "Anna" gives 8, within the 10
  // allowed, and the second already equals its cut form, so one notice is expected.
  Budget b{10};
  auto r = apply_plan_with_credit_budget_fit({}, plan, {{0, cyrillic}, {1, cyrillic}}, translit, b.fn());
  ASSERT_TRUE(r);
  EXPECT_EQ(values(plan), (std::vector<std::string>{"Anna", "Anna"}));
  EXPECT_EQ(r->notices, (std::vector<TrimNotice>{{0, 1}}));
}

TEST(CreditFit, RealEngineCutsToFitTheTrackTextBlock) {
  kit::TempDir dir;
  const auto path = dir / "disc.iso";
  kit::write(kit::sample_disc(), path);
  auto disc = sacd_core::read::import_iso(path);
  ASSERT_TRUE(disc);
  // Performer texts of about 20,000 and 51,000 bytes cannot share one
  // area's block of at most 65,536 bytes; with the longer one cut to names
  // only they can, and the shorter one stays whole.
  auto credits_of = [](int n) {
    std::vector<PerformerCredit> out;
    for (int i = 0; i < n; ++i) out.push_back({"Ann", "instr" + std::to_string(1000 + i)});
    return out;
  };
  const auto shorter = credits_of(1200), longer = credits_of(3000);
  const std::string kept = format_performer(shorter);
  edit::EditPlan plan{{SetTrackField{1, 1, 0, TrackField::Performer, kept},
                       SetTrackField{1, 2, 0, TrackField::Performer, format_performer(longer)}}};
  // Shows first that the engine refuses the uncut plan, so the success below is owed to the cut.
  ASSERT_FALSE(edit::apply_plan_with_grow(*disc, plan));
  auto r = apply_plan_with_credit_budget_fit(*disc, plan, {{0, shorter}, {1, longer}});
  ASSERT_TRUE(r) << r.error().name();
  EXPECT_EQ(r->notices, (std::vector<TrimNotice>{{1, 2}}));
  EXPECT_EQ(std::get<SetTrackField>(plan.edits[1]).value, "Ann");
  // Compared inside EXPECT_TRUE, which keeps a text of some 20,000 bytes out of the failure
  // message.
  EXPECT_TRUE(std::get<SetTrackField>(plan.edits[0]).value == kept);
}

// Keys move up by the offset, so credits stay with their edits when others are placed in front.
// SIZE_MAX + 2 would wrap round to 1 and tie the credits to an unrelated edit, so that entry is
// dropped.
TEST(CreditFit, ShiftCreditIndices) {
  const CreditMap moved = shift_credit_indices({{4, CREDITS}, {0, {}}}, 1);
  EXPECT_EQ(moved, (CreditMap{{5, CREDITS}, {1, {}}}));
  const CreditMap edge = shift_credit_indices({{SIZE_MAX, CREDITS}, {3, CREDITS}}, 2);
  EXPECT_EQ(edge, (CreditMap{{5, CREDITS}}));
}

TEST(CreditFit, ImportAreaLine) {
  struct Case {
    const char* lang;
    bool stereo;
    std::size_t matched, area, release;
    bool nameless;
    std::string expected;
  };
  // The remainder is the area's count less the matches: 5 - 3 gives "other 2 will", 2 - 1 the
  // singular. The release's count is told only when nothing matched and the counts differ. The
  // nameless flag then decides whether the titles are blamed too: with 4 tracks against 6, true
  // speaks of the counts alone and false of both.
  const Case cases[] = {
      {"en", true, 3, 5, 5, false, "Stereo area: 3 of 5 tracks matched. The other 2 will stay as they are."},
      {"en", false, 1, 2, 5, false, "Multichannel area: 1 of 2 tracks matched. The other 1 will stay as it is."},
      {"en", true, 4, 4, 9, false, "Stereo area: 4 of 4 tracks matched."},
      {"en", false, 0, 4, 6, true, "Multichannel area: it has 4 tracks and the release has 6 - this area will not be filled."},
      {"en", false, 0, 4, 4, true, "Multichannel area: no track matched - the titles differ. This area will not be filled."},
      {"en", true, 0, 4, 6, false,
       "Stereo area: no track matched - the titles differ, and so does the number of tracks (6 in the release, 4 in the "
       "area). This area will not be filled."},
      {"ru", true, 3, 5, 5, false, "Стереообласть: совпало треков 3 из 5. Остальные 2 останутся как есть."},
      {"ru", true, 1, 2, 2, false, "Стереообласть: совпало треков 1 из 2. Оставшийся 1 останется как есть."},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so the earlier language is back before the next row sets its
    // own.
    app_test::Lang lang(c.lang);
    EXPECT_EQ(import_area_line(c.stereo, c.matched, c.area, c.release, c.nameless), c.expected);
  }
}

}  // namespace
