// The processing component's attachments: an image view through its interface, the picture of
// a TImage, and a caller's bitmap.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "iesrc/proc/roradirproc.h"

namespace {

// An image view as the component sees it.
class FakeView : public TIEViewLink {
 public:
  TComponent* LinkComponent() override { return component.get(); }
  int32_t AttachComponent(std::function<void(TObject*, bool)> changed) override {
    callback = std::move(changed);
    return 3;
  }
  void DetachComponent(int32_t handle) override {
    detached.push_back(handle);
    callback = nullptr;
  }
  TBitmap* GetVCLBitmap() override { return vcl; }
  TIEBitmap* GetImageBitmap() override { return imageBitmap; }
  TColor Background() override { return background; }
  void SetBackground(TColor color) override { background = color; }
  void Update() override { ++updates; }
  void ImageChanged() override { ++changes; }
  int32_t DpiX() override { return 96; }
  int32_t DpiY() override { return 96; }
  bool IsImageView() override { return true; }
  void SetDpiSuspended(int32_t, int32_t) override {}

  std::unique_ptr<TComponent> component = std::make_unique<TComponent>(nullptr);
  TIEBitmap image;
  TIEBitmap* imageBitmap = &image;
  TBitmap* vcl = nullptr;
  TColor background = 0x123456;
  std::function<void(TObject*, bool)> callback;
  std::vector<int32_t> detached;
  int updates = 0, changes = 0;
};

void FillGray(TIEBitmap* b, int32_t w, int32_t h, uint8_t value) {
  ASSERT_TRUE(b->Allocate(w, h, ie8g));
  b->Fill(value);
}

}  // namespace

TEST(RoradIrProcAttach, ViewLendsItsBitmapAndBackgroundUntilItGoes) {
  FakeView view;
  FillGray(&view.image, 5, 4, 1);
  TRoradIrProc proc(nullptr);
  proc.SetBackground(0x00FF00);
  proc.SetAttachedRoradIr(&view);
  EXPECT_EQ(proc.IEBitmap(), &view.image);
  EXPECT_EQ(proc.Background(), 0x123456);
  proc.SetBackground(0x202020);
  EXPECT_EQ(view.background, 0x202020);
  proc.Clear();
  EXPECT_EQ(view.image.GetPixel8(4, 3), 0x20);
  EXPECT_EQ(view.updates, 1);
  EXPECT_EQ(view.changes, 1);

  // Kind 0: the view's image changed; the component follows its bitmap.
  TIEBitmap other;
  FillGray(&other, 2, 2, 9);
  view.imageBitmap = &other;
  view.callback(view.component.get(), false);
  EXPECT_EQ(proc.IEBitmap(), &other);

  // AttachBitmap(nil) drops the registration but keeps the view.
  proc.AttachBitmap(nullptr);
  EXPECT_EQ(view.detached, std::vector<int32_t>{3});
  EXPECT_EQ(proc.AttachedRoradIr(), &view);
  EXPECT_EQ(proc.Background(), 0x202020);

  // The view's component going away leaves an empty bitmap of the component's own.
  view.component.reset();
  EXPECT_EQ(proc.AttachedRoradIr(), nullptr);
  EXPECT_TRUE(proc.IEBitmap()->IsEmpty());
  EXPECT_EQ(proc.Background(), 0x00FF00);
  proc.Clear();  // safe on the empty bitmap
}

TEST(RoradIrProcAttach, ViewDestroyedThroughItsNotice) {
  FakeView view;
  FillGray(&view.image, 5, 4, 1);
  {
    TRoradIrProc proc(nullptr);
    proc.SetAttachedRoradIr(&view);
    view.callback(view.component.get(), true);
    EXPECT_EQ(proc.AttachedRoradIr(), nullptr);
    EXPECT_NE(proc.IEBitmap(), &view.image);
    EXPECT_TRUE(proc.IEBitmap()->IsEmpty());
  }
  EXPECT_TRUE(view.detached.empty());  // nothing left to detach from
  {
    TRoradIrProc proc(nullptr);
    proc.SetAttachedRoradIr(&view);
  }
  EXPECT_EQ(view.detached, std::vector<int32_t>{3});
  EXPECT_EQ(view.image.Width(), 5);
}

TEST(RoradIrProcAttach, PictureIsWrappedFollowedAndToldOfChanges) {
  TImage image(nullptr);
  TBitmap* picture = image.Picture().Bitmap();
  picture->SetPixelFormat(pf24bit);
  picture->SetSize(6, 4);
  int changes = 0;
  picture->OnChange = [&changes](TObject*) { ++changes; };
  TRoradIrProc proc(nullptr);
  proc.SetBackground(0x0000FF);
  proc.SetAttachedTImage(&image);
  EXPECT_EQ(proc.AttachedTImage(), &image);
  changes = 0;
  proc.Clear();
  EXPECT_GE(changes, 1);
  EXPECT_EQ(proc.IEBitmap()->GetPixel24(5, 3), (TIEColorTriple{0, 0, 255}));
  // A size change of the picture is seen by the next operation; an alpha channel is dropped.
  picture->SetSize(3, 3);
  proc.IEBitmap()->GetAlphaChannel();
  proc.Crop(0, 0, 1, 1);
  EXPECT_EQ(picture->Width(), 2);
  EXPECT_FALSE(proc.IEBitmap()->HasAlphaChannel());
  proc.SetAttachedTImage(nullptr);
  EXPECT_EQ(proc.AttachedTImage(), nullptr);
  EXPECT_TRUE(proc.IEBitmap()->IsEmpty());
  EXPECT_EQ(picture->Width(), 2);
}

TEST(RoradIrProcAttach, CallersBitmapIsNeitherFreedNorTurnedIntoAWrapper) {
  TIEBitmap mine;
  FillGray(&mine, 3, 3, 77);
  {
    TRoradIrProc proc(nullptr);
    proc.AttachBitmap(&mine);
    EXPECT_EQ(proc.IEBitmap(), &mine);
    // Forgetting a picture that is not attached leaves the caller's pixels alone.
    proc.SetAttachedTImage(nullptr);
    EXPECT_EQ(mine.Width(), 3);
    EXPECT_EQ(mine.GetPixel8(1, 1), 77);

    TImage image(nullptr);
    image.Picture().Bitmap()->SetPixelFormat(pf24bit);
    image.Picture().Bitmap()->SetSize(5, 2);
    proc.SetAttachedTImage(&image);
    EXPECT_NE(proc.IEBitmap(), &mine);
    EXPECT_EQ(proc.IEBitmap()->Width(), 5);
    EXPECT_EQ(mine.PixelFormat(), ie8g);
    EXPECT_EQ(mine.GetPixel8(2, 2), 77);
  }
  EXPECT_EQ(mine.Width(), 3);
}
