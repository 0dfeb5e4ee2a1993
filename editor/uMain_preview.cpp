// The main window's 3-D side: the preview scene built in code, the mesh and overlay calls, the
// camera's orbit by mouse and its zoom by wheel.
#include <QtGui/QMouseEvent>

#include <cmath>

#include "editor/uMain.h"
#include "editor/uReg.h"
#include "platform/gui/Dialogs.h"
#include "glstage/Source/GLMaterial.h"
#include "glstage/Source/GLObjects.h"
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/GLVectorFileObjects.h"

namespace {

// Qt reports one wheel notch as a delta of 120, so dividing a delta by this gives notches.
constexpr double kWheelNotch = 120;

// Creates a child of class T under parent and names it; the cast relies on AddNewChild making an
// object of T's class.
template <typename T>
T* AddChild(TGLBaseSceneObject* parent, const char* name) {
  auto* object = static_cast<T*>(parent->AddNewChild(T::StaticClass()));
  object->SetName(name);
  return object;
}

// Direction and up as the design has them; the design's angles are stored without turning the
// vectors again, as a description being read would store them.
void PlaceObject(TGLBaseSceneObject* object, TAffineVector direction, TAffineVector up, float pitch, float turn,
                 float roll) {
  object->Direction()->SetDirectVector(VectorMake(direction, 0));
  object->Up()->SetDirectVector(VectorMake(up, 0));
  object->TransformationChanged();
  object->BeginLoading();
  object->SetPitchAngle(pitch);
  object->SetTurnAngle(turn);
  object->SetRollAngle(roll);
  object->EndLoading();
}

}  // namespace

// The stage is owned through GLComponents; the free form hangs under the dummy cube, the camera
// aims at the free form, and the light hangs under the camera so it moves with every orbit.
void TMainFrm::BuildPreviewScene() {
  GLComponents = std::make_unique<TComponent>(nullptr);
  GLStage1 = new TGLStage(GLComponents.get());
  GLStage1->SetName("GLStage1");
  TGLBaseSceneObject* root = GLStage1->Objects();

  GLDummyCube1 = AddChild<TGLDummyCube>(root, "GLDummyCube1");
  PlaceObject(GLDummyCube1, AffineVectorMake(0, 1, 0), AffineVectorMake(0, 0, 1), 90, 0, -90);
  GLDummyCube1->SetShowAxes(true);
  GLDummyCube1->SetCubeSize(1);

  GLFreeForm1 = AddChild<TGLFreeForm>(GLDummyCube1, "GLFreeForm1");
  PlaceObject(GLFreeForm1, AffineVectorMake(0, 0, 1), AffineVectorMake(0, 1, 0), 0, -90, -90);
  TGLMaterial* material = GLFreeForm1->Material();
  // Transparent blending with fog and lighting ignored, plus a texture in replace mode, shows the
  // texture's own colours on the mesh.
  material->SetBlendingMode(bmTransparency);
  material->SetMaterialOptions({moIgnoreFog, moNoLighting});
  TGLTexture* texture = material->GetTexture();
  texture->SetTextureMode(tmReplace);
  texture->SetDisabled(false);

  GLCamera1 = AddChild<TGLCamera>(root, "GLCamera1");
  GLCamera1->SetTargetObject(GLFreeForm1);
  GLCamera1->Position()->SetPoint(0, 0, 3);
  GLCamera1->SetFocalLength(70);
  GLCamera1->SetDepthOfView(90);

  GLLightSource1 = AddChild<TGLLightSource>(GLCamera1, "GLLightSource1");
  GLLightSource1->SetConstAttenuation(1);
  // In OpenGL a spot cut-off of 180 means light in every direction rather than a cone.
  GLLightSource1->SetSpotCutOff(180);

  GLStageViewer1->Buffer()->SetBackgroundColor(clGray);
  GLStageViewer1->SetCamera(GLCamera1);
  GLStageViewer1->installEventFilter(this);
}

void TMainFrm::FreePreviewScene() {
  // The viewer is deleted before the scene whose camera it shows; the raw scene pointers are then
  // cleared because they point into the scene owned by GLComponents.
  delete GLStageViewer1;
  GLStageViewer1 = nullptr;
  GLComponents.reset();
  GLStage1 = nullptr;
  GLDummyCube1 = nullptr;
  GLFreeForm1 = nullptr;
  GLCamera1 = nullptr;
  GLLightSource1 = nullptr;
}

// The leading :: calls the free function of the same name, not this member.
void TMainFrm::BuildPreviewMesh() { ::BuildPreviewMesh(*Model_, GLFreeForm1); }

void TMainFrm::RefreshTextureOverlay() { ::RefreshTextureOverlay(*Model_); }

// --- Mouse and wheel ----------------------------------------------------------------------------

bool TMainFrm::ViewerMouseEvent(QEvent* event) {
  // Press, move and release are handled and return true; any other event returns false and is left
  // to the viewer.
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint p = mouse->position().toPoint();
      RunGuarded([&] { GLStageViewer1MouseDown(mouse->button(), mouse->modifiers(), p.x(), p.y()); });
      return true;
    }
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint p = mouse->position().toPoint();
      RunGuarded([&] { GLStageViewer1MouseMove(mouse->buttons(), mouse->modifiers(), p.x(), p.y()); });
      return true;
    }
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A click is a left release over the control.
      if (mouse->button() == Qt::LeftButton && GLStageViewer1->rect().contains(mouse->position().toPoint()))
        RunGuarded([&] { GLStageViewer1Click(); });
      // Actions are updated after every release, whether or not it counted as a click.
      UpdateActions();
      return true;
    }
    default:
      return false;
  }
}

void TMainFrm::GLStageViewer1Click() { GLStageViewer1->setFocus(Qt::MouseFocusReason); }

void TMainFrm::GLStageViewer1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
  LastMouseX = X;
  LastMouseY = Y;
}

void TMainFrm::GLStageViewer1MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers, int X, int Y) {
  // Only a left-button drag orbits; other moves leave the last position as it was.
  if (!buttons.testFlag(Qt::LeftButton)) return;
  try {
    // The vertical drag goes to the first argument and the horizontal to the second; dragging 10
    // pixels right, from X = 100 to 110, passes 0 and -10.
    GLCamera1->OrbitAroundTarget(static_cast<float>(LastMouseY - Y), static_cast<float>(LastMouseX - X));
    LastMouseX = X;
    LastMouseY = Y;
  } catch (...) {
    // The camera stays where it was and the next move measures from the last position.
  }
}

double BoundedFocalLength(double f) {
  // The negated test also catches NaN, which becomes 50; for example 320 gives 300 and 40 gives
  // 50.
  if (!(f >= 50)) return 50;
  return f > 300 ? 300 : f;
}

void TMainFrm::PreviewMouseWheel(int wheelDelta) {
  try {
    // Each notch multiplies the focal length by PreViewZoom: with PreViewZoom 1.1 and length 70, a
    // delta of 120 gives 77 and -120 about 63.6.
    double f = static_cast<double>(GLCamera1->FocalLength()) * std::pow(Settings.PreViewZoom, wheelDelta / kWheelNotch);
    GLCamera1->SetFocalLength(static_cast<float>(BoundedFocalLength(f)));
  } catch (...) {
    // A zoom that fails leaves the camera as it was.
  }
}
