// The dialog's views with a picture larger than they are: Fit at activation leaves no scroll bar
// and the whole picture in both panes; zooming in shows the bars and zooming out takes them away.
#include <QtWidgets/QApplication>

#include <algorithm>
#include <string>

#include "IOPreviewsFixture.h"
#include "ViewScrollBars.h"

namespace {

using namespace iopreviews_test;

void ExpectWholePictureInside(TRoradIrView* view, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_FALSE(HBarOnScreen(view));
  EXPECT_FALSE(VBarOnScreen(view));
  EXPECT_EQ(view->viewport()->size(), BareClientOf(view));
  EXPECT_LE(view->OffsetX() + view->ZoomedWidth(), view->ExtentX());
  EXPECT_LE(view->OffsetY() + view->ZoomedHeight(), view->ExtentY());
  EXPECT_EQ(view->ViewX(), 0);
  EXPECT_EQ(view->ViewY(), 0);
  ExpectBarsFollowPicture(view, where);
}

TEST(IOPreviewsViews, FitLeavesNoBarInEitherPane) {
  Previews p;
  p.picture.Allocate(2000, 1072, ie24RGB);
  Paint(p.picture);
  p.Run(PagesOf({ipgPNG}), [&](TfIOPreviews& f) {
    QApplication::processEvents();
    TRoradIrView* original = f.RoradIr1;
    TRoradIrView* result = f.RoradIr2;
    ASSERT_EQ(original->ImageWidth(), 2000);
    ASSERT_EQ(result->ImageWidth(), 2000);
    // Fit sizes for the whole client area, not for one the bars would leave.
    const QSize bare = BareClientOf(original);
    EXPECT_NEAR(original->Zoom(), std::min(100.0 * bare.width() / 2000, 100.0 * bare.height() / 1072), 1e-9);
    ExpectWholePictureInside(original, "original at activation");
    ExpectWholePictureInside(result, "result at activation");

    original->SetZoom(100);
    EXPECT_TRUE(HBarOnScreen(original));
    EXPECT_TRUE(VBarOnScreen(original));
    EXPECT_TRUE(HBarOnScreen(result));
    ExpectBarsFollowPicture(original, "original at 100");
    ExpectBarsFollowPicture(result, "result at 100");

    original->FitToWindow();
    ExpectWholePictureInside(original, "original fitted again");
    ExpectWholePictureInside(result, "result fitted again");
    QApplication::processEvents();
    ExpectWholePictureInside(original, "original fitted again, after events");
    f.reject();
  });
}

}  // namespace
