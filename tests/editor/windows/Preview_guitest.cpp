// The editor's preview on an X display (Xvfb, Mesa's software OpenGL): the scene renders with its
// texture on the gray background, the left mouse button orbits the camera, a model change gives
// one frame and a texture change reaches the screen at the next idle step.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>

#include <cmath>
#include <memory>

#include "EditorTestUtil.h"
#include "editor/uMain.h"
#include "glstage/Source/Platform/OpenGL1x.h"

namespace {

void Settle(int milliseconds = 300) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

class PreviewShell : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings.ShowDirectionsDlg = false;
    f_ = std::make_unique<TMainFrm>();
    f_->GLStageViewer1->SetPostRender([this](TObject*) {
      const int w = f_->GLStageViewer1->Buffer()->Width(), h = f_->GLStageViewer1->Buffer()->Height();
      QImage image(w, h, QImage::Format_RGBA8888);
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
      frame_ = image.mirrored();
    });
    f_->resize(969, 655);
    f_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f_.get(), 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frames() > 0 && !f_->TextureDirty(); }, 5000));
    Settle();
  }
  void TearDown() override {
    f_.reset();
    OverlayGrid = true;
  }

  int Frames() const { return f_->GLStageViewer1->Buffer()->FrameCount(); }
  // A plain texture of one colour, handed over at the next idle step.
  void PlainTexture(TColor colour) {
    OverlayGrid = false;
    f_->RebuildTexture();
    TCanvas* canvas = TextureBitmap->Canvas();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(colour);
    canvas->FillRect(TRect{0, 0, TexW, TexH});
    f_->RefreshTextureOverlay();
  }
  QColor Centre() const { return frame_.pixelColor(frame_.width() / 2, frame_.height() / 2); }
  // A mouse event on the viewer's OpenGL window, which hands it to the viewer.
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, f_->GLStageViewer1->RenderWindow()->mapToGlobal(at), button, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(f_->GLStageViewer1->RenderWindow(), &event);
  }
  TAffineVector CameraPosition() const { return f_->GLCamera1->Position()->AsAffineVector(); }

  pelutest::EditorSettingsSandbox sandbox_;
  std::unique_ptr<TMainFrm> f_;
  QImage frame_;
};

TEST_F(PreviewShell, TheSceneRendersTheTexturedMeshOnGray) {
  ASSERT_FALSE(frame_.isNull());
  EXPECT_EQ(frame_.width(), f_->GLStageViewer1->width());
  EXPECT_EQ(frame_.pixelColor(2, 2), QColor(128, 128, 128));
  EXPECT_EQ(frame_.pixelColor(frame_.width() - 3, frame_.height() - 3), QColor(128, 128, 128));
  PlainTexture(0x3264C8);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f_->TextureDirty(); }, 2000));
  Settle();
  // Unlit and replacing, the texture's colour reaches the screen unchanged.
  EXPECT_EQ(Centre(), QColor(200, 100, 50));
  // The top half of the texture picture covers the top rows of the model, which the preview
  // shows at the top.
  TCanvas* canvas = TextureBitmap->Canvas();
  canvas->Brush()->SetColor(0xFF0000);
  canvas->FillRect(TRect{0, 0, TexW, TexH / 2});
  f_->RebuildTexture();
  canvas->Brush()->SetColor(0xFF0000);
  canvas->FillRect(TRect{0, 0, TexW, TexH / 2});
  canvas->Brush()->SetColor(0x00FF00);
  canvas->FillRect(TRect{0, TexH / 2, TexW, TexH});
  f_->RefreshTextureOverlay();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f_->TextureDirty(); }, 2000));
  Settle();
  const int x = frame_.width() / 2, y = frame_.height() / 2;
  EXPECT_EQ(frame_.pixelColor(x, y - 40), QColor(0, 0, 255));
  EXPECT_EQ(frame_.pixelColor(x, y + 40), QColor(0, 255, 0));
}

TEST_F(PreviewShell, ATextureChangeUploadsAtTheNextIdleStep) {
  PlainTexture(0x00FF00);
  // Nothing has reached the material yet: the step has not run.
  EXPECT_TRUE(f_->TextureDirty());
  const int frames = Frames();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f_->TextureDirty(); }, 2000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Frames() > frames; }, 2000));
  Settle();
  EXPECT_EQ(Centre(), QColor(0, 255, 0));
  PlainTexture(0xFF0000);
  Settle();
  EXPECT_EQ(Centre(), QColor(0, 0, 255));
}

TEST_F(PreviewShell, OneModelChangeGivesOneFrame) {
  // The slider hands the focus to the viewer; given beforehand, its repaint is not counted. A busy
  // X server may still send a late exposure, adding a frame of its own; a model change drawn more
  // than once would do so every time.
  f_->GLStageViewer1->setFocus();
  Settle();
  int added = 0;
  for (int attempt = 0, value = 20; attempt < 3 && added != 1; ++attempt, value += 5) {
    const int frames = Frames();
    f_->TrackBar0->setValue(value);  // below the relief height: the handler runs once
    Settle();
    Settle();
    added = Frames() - frames;
  }
  EXPECT_EQ(added, 1);
}

TEST_F(PreviewShell, ALeftDragOrbitsTheCameraARightDragDoesNot) {
  const TAffineVector start = CameraPosition();
  ASSERT_TRUE(VectorEquals(start, AffineVectorMake(0, 0, 3)));
  const int frames = Frames();
  Mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton, Qt::RightButton);
  Mouse(QEvent::MouseMove, QPoint(110, 100), Qt::NoButton, Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, QPoint(110, 100), Qt::RightButton, Qt::NoButton);
  EXPECT_TRUE(VectorEquals(CameraPosition(), start));

  f_->ScrollBox1->setFocus();
  Mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, QPoint(110, 100), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, QPoint(110, 100), Qt::LeftButton, Qt::NoButton);
  const TAffineVector p = CameraPosition();
  // Turned by 10 degrees about the up axis (y) around the target at the origin, distance kept.
  EXPECT_NEAR(VectorLength(p), 3, 1e-5);
  EXPECT_NEAR(p[1], 0, 1e-5);
  EXPECT_NEAR(std::fabs(p[0]), 3 * std::sin(10 * M_PI / 180), 1e-5);
  EXPECT_NEAR(p[2], 3 * std::cos(10 * M_PI / 180), 1e-5);
  // The same as the engine's orbit with turn delta -10 and pitch delta 0.
  TComponent owner(nullptr);
  TGLStage scene(&owner);
  auto* target = scene.Objects()->AddNewChild(TGLDummyCube::StaticClass());
  auto* reference = static_cast<TGLCamera*>(scene.Objects()->AddNewChild(TGLCamera::StaticClass()));
  reference->SetTargetObject(target);
  reference->Position()->SetPoint(0, 0, 3);
  reference->OrbitAroundTarget(0, -10);
  EXPECT_TRUE(VectorEquals(p, reference->Position()->AsAffineVector()));
  // The move drew a frame, and the click left the viewer focused.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Frames() > frames; }, 2000));
  EXPECT_EQ(f_->focusWidget(), f_->GLStageViewer1);
}

TEST_F(PreviewShell, TheWheelOnTheViewerZoomsTheCamera) {
  Settings.PreViewZoom = 1.02;
  QWindow* window = f_->GLStageViewer1->RenderWindow();
  const QPointF at(50, 50);
  QWheelEvent up(at, window->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window, &up);
  EXPECT_NEAR(f_->GLCamera1->FocalLength(), 71.4, 1e-4);
  EXPECT_EQ(f_->ViewZoom(), 2.0);
}

}  // namespace
