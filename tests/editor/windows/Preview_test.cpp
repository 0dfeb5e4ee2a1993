// The main window's preview without a display: the scene as designed, the mesh following the
// model and the level of detail, the idle upload of the overlay, the wheel's camera zoom.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>

#include <cmath>
#include <limits>

#include "EditorTestUtil.h"
#include "editor/uMain.h"
#include "glstage/Source/GLMaterial.h"
#include "glstage/Source/GLTexture.h"
#include "platform/gui/Dialogs.h"

namespace {

class PreviewWindowTest : public ::testing::Test {
 protected:
  pelutest::EditorSettingsSandbox sandbox_;
  // Without a display the preview gets no OpenGL context; its viewer reports that in a box.
  TScriptedDialogs dialogs_;
  TScopedDialogs scope_{dialogs_};

  void SetUp() override {
    Settings.ShowDirectionsDlg = false;
    f_ = std::make_unique<TMainFrm>();
  }
  void TearDown() override {
    f_.reset();
    OverlayGrid = true;
  }
  int Vertices() const { return f_->GLFreeForm1->MeshObjects()->Items(0)->Vertices()->Count(); }
  // One wheel notch over the middle of the 3-D view.
  void WheelOverPreview(int delta) {
    const QPoint centre = f_->GLStageViewer1->rect().center();
    f_->FormMouseWheel(Qt::NoModifier, delta, f_->GLStageViewer1->mapToGlobal(centre));
  }

  std::unique_ptr<TMainFrm> f_;
};

TEST_F(PreviewWindowTest, TheSceneAsDesigned) {
  TMainFrm& f = *f_;
  ASSERT_NE(f.GLStage1, nullptr);
  EXPECT_EQ(f.GLDummyCube1->Parent(), f.GLStage1->Objects());
  EXPECT_EQ(f.GLFreeForm1->Parent(), f.GLDummyCube1);
  EXPECT_EQ(f.GLLightSource1->Parent(), f.GLCamera1);
  EXPECT_EQ(f.GLFreeForm1->Name(), "GLFreeForm1");

  EXPECT_TRUE(f.GLDummyCube1->ShowAxes());
  EXPECT_EQ(f.GLDummyCube1->CubeSize(), 1);
  EXPECT_TRUE(VectorEquals(f.GLDummyCube1->Direction()->AsAffineVector(), AffineVectorMake(0, 1, 0)));
  EXPECT_TRUE(VectorEquals(f.GLDummyCube1->Up()->AsAffineVector(), AffineVectorMake(0, 0, 1)));
  EXPECT_EQ(f.GLDummyCube1->PitchAngle(), 90);
  EXPECT_EQ(f.GLDummyCube1->RollAngle(), -90);
  EXPECT_TRUE(VectorEquals(f.GLFreeForm1->Direction()->AsAffineVector(), AffineVectorMake(0, 0, 1)));
  EXPECT_TRUE(VectorEquals(f.GLFreeForm1->Up()->AsAffineVector(), AffineVectorMake(0, 1, 0)));
  EXPECT_EQ(f.GLFreeForm1->RollAngle(), -90);
  EXPECT_EQ(f.GLFreeForm1->TurnAngle(), -90);
  // A mesh vertex (-X, Y, -Z) lands at (X, -Z, Y): the relief rises toward the camera on +Z and
  // the 2-D view's top row (Z = -1) is at the top.
  const TMatrix& m = f.GLFreeForm1->AbsoluteMatrix();
  EXPECT_TRUE(VectorEquals(m[0], VectorMake(-1, 0, 0, 0)));
  EXPECT_TRUE(VectorEquals(m[1], VectorMake(0, 0, 1, 0)));
  EXPECT_TRUE(VectorEquals(m[2], VectorMake(0, 1, 0, 0)));

  TGLMaterial* material = f.GLFreeForm1->Material();
  EXPECT_EQ(material->BlendingMode(), bmTransparency);
  EXPECT_EQ(material->MaterialOptions(), (TMaterialOptions{moIgnoreFog, moNoLighting}));
  EXPECT_EQ(material->GetTexture()->TextureMode(), tmReplace);
  EXPECT_FALSE(material->GetTexture()->Disabled());

  EXPECT_EQ(f.GLCamera1->TargetObject(), f.GLFreeForm1);
  EXPECT_TRUE(VectorEquals(f.GLCamera1->Position()->AsAffineVector(), AffineVectorMake(0, 0, 3)));
  EXPECT_EQ(f.GLCamera1->FocalLength(), 70);
  EXPECT_EQ(f.GLCamera1->DepthOfView(), 90);
  EXPECT_EQ(f.GLLightSource1->ConstAttenuation(), 1);
  EXPECT_EQ(f.GLLightSource1->SpotCutOff(), 180);
  EXPECT_EQ(f.GLStageViewer1->Camera(), f.GLCamera1);
  EXPECT_EQ(f.GLStageViewer1->Buffer()->BackgroundColor(), 0x808080);
}

TEST_F(PreviewWindowTest, TheMeshFollowsProjectsSlidersAndTheLevelOfDetail) {
  EXPECT_EQ(Vertices(), 33 * 33);
  f_->Action("PJP164x16")->trigger();
  EXPECT_EQ(Vertices(), 65 * 17);
  f_->Action("ViewLevel04")->trigger();
  EXPECT_EQ(Settings.ViewLevel, 4);
  EXPECT_EQ(Vertices(), 17 * 5);
  f_->Action("ViewLevel01")->trigger();
  EXPECT_EQ(Vertices(), 65 * 17);
  // A thicker plate moves the mesh's vertices (the sliders keep the settings once shown).
  f_->FormShow();
  const int centre = 8 * 65 + 32;
  const float before = f_->GLFreeForm1->MeshObjects()->Items(0)->Vertices()->Items(centre)[1];
  f_->TrackBar0->setValue(200);
  EXPECT_NE(f_->GLFreeForm1->MeshObjects()->Items(0)->Vertices()->Items(centre)[1], before);
}

TEST_F(PreviewWindowTest, TheIdleStepUploadsTheOverlayOnce) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f_->TextureDirty(); }, 2000));
  TGLTextureImage* image = f_->GLFreeForm1->Material()->GetTexture()->Image();
  TGLBitmap32* held = image->GetBitmap32(0);
  EXPECT_EQ(held->Width(), 512);
  EXPECT_EQ(held->Height(), 512);
  // A texture change is waiting for the next idle step; the overlay painted plain afterwards (the
  // rebuild draws the kind's texture), so no cell, grid or label is in the way.
  OverlayGrid = false;
  f_->RebuildTexture();
  EXPECT_TRUE(f_->TextureDirty());
  TCanvas* canvas = TextureOverlayBitmap->Canvas();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(0x00FF00);
  canvas->FillRect(TRect{0, 0, TexW, TexH});
  EXPECT_NE(held->ScanLine(200)[4 * 200 + 1], 0xFF);
  f_->ApplicationEvents1Idle();
  EXPECT_FALSE(f_->TextureDirty());
  held = image->GetBitmap32(0);
  const uint8_t* p = held->ScanLine(200) + 4 * 200;
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0, 0xFF, 0, 255}));
}

TEST_F(PreviewWindowTest, TheWheelOverThePreviewZoomsTheCamera) {
  f_->resize(969, 655);
  f_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f_.get()));
  TGLCamera* camera = f_->GLCamera1;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Step {
    double zoom;
    float from;
    int delta;
    double expected;
  };
  const Step table[] = {
      {1.02, 70, 120, 71.4},         {1.02, 70, -120, 70 / 1.02},  {1.02, 70, 240, 70 * 1.02 * 1.02},
      {1.02, 299, 120, 300},         {1.02, 50.5f, -120, 50},      {1.02, 300, 120, 300},
      {1.02, 20, 120, 50},           {nan, 70, 120, 50},           {0, 70, 120, 50},
      {0, 70, -120, 300},            {1.5, 70, 0, 70},
  };
  for (const Step& s : table) {
    SCOPED_TRACE(testing::Message() << s.zoom << " " << s.from << " " << s.delta);
    Settings.PreViewZoom = s.zoom;
    camera->SetFocalLength(s.from);
    WheelOverPreview(s.delta);
    EXPECT_NEAR(camera->FocalLength(), s.expected, 1e-4);
  }
  // About 68.63 after one notch down from 70.
  Settings.PreViewZoom = 1.02;
  camera->SetFocalLength(70);
  WheelOverPreview(-120);
  EXPECT_NEAR(camera->FocalLength(), 68.63, 0.005);
  // Over the 2-D side the wheel zooms the edit view and leaves the camera.
  const double viewZoom = f_->ViewZoom();
  f_->FormMouseWheel(Qt::NoModifier, 120, f_->Image->mapToGlobal(QPoint(10, 10)));
  EXPECT_EQ(camera->FocalLength(), static_cast<float>(70 / 1.02));
  EXPECT_EQ(f_->ViewZoom(), viewZoom + 0.25);
}

}  // namespace
