// The front-cover download: the archive's redirect followed by hand with
// every hop checked, the image cap, and a write that replaces the file in
// one rename or leaves it alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_transport.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "sacd_core/io/write.hpp"

namespace {

using namespace orvisk;
using test::FakeTransport;
namespace fs = std::filesystem;

// The one host a download may start from; the tests give other hosts here and expect a refusal.
const std::string CAA = "https://coverartarchive.org/release/mbid/front";
// Lies on another host than the first address, as a redirect target under archive.org.
const std::string IMG = "https://ia800.us.archive.org/0/items/x/front.jpg";

// Each test queues replies, calls run and then looks at the folder. The client works on a fake
// clock, so several downloads in a row cost no real waiting.
struct Cover : testing::Test {
  fs::path dir;
  fs::path target;
  // Declared before the client, because members are initialised in order of declaration and the
  // client is built from this pointer.
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<musicbrainz::Client> client = test::make_client(fake);

  void SetUp() override {
    // The folder carries the test's name, so tests do not share files. Removing it first clears
    // what an interrupted run may have left, which would upset the counts of entries.
    dir = fs::path(testing::TempDir()) / ("cover_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    target = dir / "cover.jpg";
  }
  void TearDown() override { fs::remove_all(dir); }
  // The body "moved" is there to be noticed if a redirect's own content were ever saved as the
  // image. The header name can be changed to test its letter case.
  void redirect(const std::string& to, const char* name = "Location") { fake->reply(302, "moved", {{name, to}}); }
  // Reads `target` at the time of the call, so a test can point it elsewhere first.
  std::expected<void, std::string> run(const std::string& url = CAA) {
    return musicbrainz::download_cover(url, target, *client);
  }
  // Gives an empty string for a missing file as well as for an empty one, so tests that need the
  // difference ask fs::exists.
  std::string read_target() const {
    std::ifstream in(target, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts everything directly in the folder, whatever its name, and so finds a forgotten
  // temporary file without knowing what it is called.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
};

// The header name is in capitals and the address has spaces around it; both must be tolerated.
TEST_F(Cover, FollowsTheArchiveRedirectAndWritesTheImage) {
  redirect("  " + IMG + " ", "LOCATION");
  fake->reply(200, "JPEGDATA");
  ASSERT_TRUE(run());
  EXPECT_EQ(read_target(), "JPEGDATA");
  EXPECT_EQ(fake->urls(), (std::vector<std::string>{CAA, IMG}));
  EXPECT_EQ(fake->calls[0].cap, musicbrainz::COVER_BODY_CAP);
}

// An empty address means that the release has no cover and gets its own sentence. The others are
// refused for host, scheme, or a backslash that makes the host ambiguous.
TEST_F(Cover, RefusalsBeforeAnyRequest) {
  EXPECT_EQ(run("").error(), i18n::t("mb.no_cover_image"));
  for (const char* bad : {"https://musicbrainz.org/release/x/front", "http://coverartarchive.org/release/x/front",
                          "https://coverartarchive.org\\@evil.test/release/x/front"}) {
    EXPECT_EQ(run(bad).error(), i18n::t("mb.cover_not_caa_url")) << bad;
  }
  EXPECT_TRUE(fake->calls.empty());
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(Cover, FirstReplies) {
  struct Case {
    long status;
    std::vector<net::Header> headers;
    std::string sentence;
  };
  // Covers the first reply alone. A missing or blank target reads as "no cover art", while a
  // target that is present but foreign, relative or not https is reported as an unexpected
  // redirect.
  const Case cases[] = {
      {404, {}, i18n::t("mb.no_cover_art")},
      {200, {}, i18n::t("mb.no_cover_art")},  // an image without the redirect is not taken
      {302, {}, i18n::t("mb.no_cover_art")},
      {307, {{"Location", "  "}}, i18n::t("mb.no_cover_art")},
      {503, {}, i18n::t("mb.busy")},
      {302, {{"Location", "https://evil.test/x.jpg"}}, i18n::t("mb.cover_redirect_unexpected")},
      {302, {{"Location", "/relative.jpg"}}, i18n::t("mb.cover_redirect_unexpected")},
      {302, {{"Location", "http://ia800.archive.org/x.jpg"}}, i18n::t("mb.cover_redirect_unexpected")},
  };
  for (const Case& c : cases) {
    fake->reply(c.status, "body", c.headers);
    auto r = run();
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error(), c.sentence) << c.status;
  }
  // Exactly one request per case: none of the refused targets was visited.
  EXPECT_EQ(fake->calls.size(), std::size(cases));
  EXPECT_EQ(entries(), 0u);
}

// Failures after the first redirect. A 404 here means "not found", unlike a 404 on the first
// request, which means that there is no cover art.
TEST_F(Cover, HopFailures) {
  redirect(IMG);
  fake->reply(404);
  EXPECT_EQ(run().error(), i18n::t("mb.not_found"));
  redirect(IMG);
  fake->fail("timed out");
  EXPECT_EQ(run().error(), i18n::t("mb.unreachable"));
  // A later redirect without a target: its own body is not the image.
  redirect(IMG);
  fake->reply(301, "redirect page");
  EXPECT_EQ(run().error(), i18n::t("mb.no_cover_art"));
  EXPECT_EQ(entries(), 0u);
}

// The first redirect from the archive is not counted among the five. The chain is the archive,
// IMG, then sub0 to sub4, which makes seven requests with the image in the last reply.
TEST_F(Cover, FiveFurtherRedirectsAreFollowedNotSix) {
  redirect(IMG);
  for (int i = 0; i < 5; ++i) redirect("https://sub" + std::to_string(i) + ".archive.org/img");
  fake->reply(200, "IMG");
  ASSERT_TRUE(run());
  EXPECT_EQ(fake->calls.size(), 7u);
  EXPECT_EQ(read_target(), "IMG");

  fake->calls.clear();
  // The first half left a file here; without removing it the final check for a missing file could
  // not hold.
  fs::remove(target);
  redirect(IMG);
  // Now the seventh request, to sub4, is answered with yet another redirect. The client gives up
  // there, so the count is again seven and the queued image is never asked for.
  for (int i = 0; i < 6; ++i) redirect("https://sub" + std::to_string(i) + ".archive.org/img");
  fake->reply(200, "IMG");
  // Every host was the archive's: the refusal tells of the endless
  // redirects, not of a host, in both languages.
  EXPECT_EQ(run().error(), i18n::t("mb.cover_redirect_loop"));
  // Asks for each language by name, so the active language does not need to change.
  EXPECT_EQ(i18n::t_in("en", "mb.cover_redirect_loop"),
            "the cover art was redirected again and again without reaching an image - download refused");
  EXPECT_EQ(i18n::t_in("ru", "mb.cover_redirect_loop"),
            "обложка перенаправлялась снова и снова, так и не дойдя до изображения - загрузка отклонена");
  EXPECT_EQ(fake->calls.size(), 7u);
  EXPECT_FALSE(fs::exists(target));
}

// Three bodies around the limits: empty, one byte too many, and exactly the cap. The refused ones
// must not leave a file, which is why the accepted one comes last.
TEST_F(Cover, SizeLimits) {
  redirect(IMG);
  fake->reply(200, "");
  EXPECT_EQ(run().error(), i18n::t("mb.cover_empty"));
  EXPECT_FALSE(fs::exists(target));

  redirect(IMG);
  fake->reply(200, std::string(musicbrainz::COVER_BODY_CAP + 1, 'x'));
  EXPECT_EQ(run().error(), i18n::t("mb.cover_too_large"));
  EXPECT_FALSE(fs::exists(target));

  redirect(IMG);
  fake->reply(200, std::string(musicbrainz::COVER_BODY_CAP, 'x'));
  ASSERT_TRUE(run());
  EXPECT_EQ(fs::file_size(target), musicbrainz::COVER_BODY_CAP);
}

TEST_F(Cover, FailedWriteLeavesNoTemporaryAndTheOldFile) {
  // The target's parent is a file: nothing can be written there.
  fs::path blocker = dir / "blocker";
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // download starts.
  std::ofstream(blocker) << "old";
  target = blocker / "cover.jpg";
  redirect(IMG);
  fake->reply(200, "NEW");
  auto r = run();
  ASSERT_FALSE(r);
  // The wording depends on the system's error here, so the test asks just for some text.
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(entries(), 1u);

  // An existing cover stays whole when a step of the write fails.
  target = dir / "cover.jpg";
  std::ofstream(target) << "OLD";
  // A failed write stops with a partial temporary file, a failed rename with a complete one.
  // Either way it must be removed and the old cover must keep its content.
  for (auto step : {sacd_core::io::fault::Step::Write, sacd_core::io::fault::Step::Rename}) {
    // Lives for one round of the loop, so the fault for one step is gone before the next is set.
    sacd_core::io::fault::Scoped fault({step, ENOSPC, 1});
    redirect(IMG);
    fake->reply(200, "NEW");
    auto failed = run();
    ASSERT_FALSE(failed);
    // The system's "no space" code has to survive up to the message, in the same words as
    // elsewhere in the program.
    EXPECT_EQ(failed.error(), diag_render::render_error(sacd_core::error::SacdError::from_errno(ENOSPC)));
    EXPECT_EQ(read_target(), "OLD");
    EXPECT_EQ(entries(), 2u);  // the blocker and the old cover, no temporary file
  }
}

}  // namespace
