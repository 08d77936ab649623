// The screenshot comparison on the page of MMITest: equal to its golden
// picture as loaded; a change outside the text boxes is caught.
#include "harness_fixture.h"

#include <modhost/page_picture.h>
#include <modules/named_elements.h>

namespace harnesstest {
namespace {

TEST_F(HarnessTest, PagePictureMatchesItsGoldenAndCatchesChanges) {
  ASSERT_NE(host_->Load(L"MMITest"), nullptr) << host_->Error();
  const auto golden = std::filesystem::path(MODHOST_TEST_DATA) / "mmitest_page.png";
  const auto picture = host_->Root() / "page.png";
  ASSERT_EQ(modhost::RenderPage("MMITest", picture), "");
  const modhost::PictureComparison loaded = modhost::ComparePage("MMITest", picture, golden);
  EXPECT_TRUE(loaded.same) << loaded.differingPixels << " pixels differ " << loaded.problem;
  if (loaded.regenerated) return;

  OnPage([](IXRVisualHost* host, IXRApplication*) { SetNamedVisibility(L"imgState", false, host); });
  ASSERT_EQ(modhost::RenderPage("MMITest", picture), "");
  const modhost::PictureComparison changed = modhost::ComparePage("MMITest", picture, golden);
  EXPECT_FALSE(changed.same);
  EXPECT_GT(changed.differingPixels, 0);

  EXPECT_EQ(modhost::ComparePage("MMITest", picture, host_->Root() / "none.png").problem,
            "cannot read " + (host_->Root() / "none.png").string());
}

}  // namespace
}  // namespace harnesstest
