// The mouse in the image view: the interaction set and its reductions, zoom clicks, layer
// gestures with their notifications and undo, moving-scroll, cursors, the polygon's double click
// and the navigator link.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include <algorithm>
#include <memory>
#include <vector>

#include "RoradIrViewFixture.h"
#include "RoradIrViewMouse.h"

namespace {

constexpr uint16_t Bit(TIEMouseInteractItem item) { return static_cast<uint16_t>(1u << item); }

TEST_F(ViewOnForm, MouseInteractReductions) {
  view->SetMouseInteract(Bit(miZoom) | Bit(miSelectPolygon));
  EXPECT_EQ(view->MouseInteract(), Bit(miSelectPolygon));
  view->SetMouseInteract(Bit(miSelectPolygon) | Bit(miZoom));
  EXPECT_EQ(view->MouseInteract(), Bit(miZoom));
  // Each rule from an empty set, in the order the rules apply.
  const struct {
    uint16_t from, set, want;
  } rows[] = {
      {0, 0xFFF, 0x803},  // scroll
      {0, 0xFFD, 0x805},  // select
      {0, 0xFF9, 0x808},  // polygon
      {0, 0xFF1, 0x811},  // circle
      {0, 0xFE1, 0x881},  // lasso
      {0, 0xF61, 0x821},  // zoom rectangle
      {0, 0xF41, 0x801},  // zoom
      {0, 0xF40, 0x840},  // magic wand
      {0, 0xF00, 0xD00},  // rotate layers
      {0, 0xB00, 0xB00},  // resize layers
      {0, 0x900, 0x900},  // move layers
      {Bit(miZoom), Bit(miZoom) | Bit(miScroll), 0x003},
      {Bit(miSelect), Bit(miSelect) | Bit(miMovingScroll), 0x804},
  };
  for (const auto& r : rows) {
    view->SetMouseInteract(0);
    view->SetMouseInteract(r.from);
    view->SetMouseInteract(r.set);
    EXPECT_EQ(view->MouseInteract(), r.want) << std::hex << r.set;
  }
}

TEST_F(ViewOnForm, ZoomClicks) {
  LoadPicture(200, 150);
  view->SetMouseInteract(Bit(miZoom));
  ViewMouse mouse{view};
  const struct {
    double from;
    Qt::MouseButton button;
    double want;
  } rows[] = {{60, Qt::LeftButton, 75}, {100, Qt::LeftButton, 200}, {150, Qt::RightButton, 100}, {2, Qt::RightButton, 2}};
  for (const auto& r : rows) {
    view->SetZoom(r.from);
    view->Paint();
    const TRect& d = view->Layer(0)->DrawnRect;
    mouse.Click(QPoint((d.Left + d.Right) / 2, (d.Top + d.Bottom) / 2), r.button);
    EXPECT_DOUBLE_EQ(view->ZoomX(), r.want) << r.from;
  }
}

class LayerGestures : public ViewOnForm {
 protected:
  void SetUp() override {
    ViewOnForm::SetUp();
    LoadPicture(200, 150);
    view->Paint();
    view->Layer(0)->Locked = 0;
    view->OnLayerNotify = [this](TObject*, int32_t, TIELayerEvent e) { events.push_back(e); };
  }
  std::vector<TIELayerEvent> events;
};

TEST_F(LayerGestures, MoveNotifiesAndSavesOneUndo) {
  int saves = 0;
  view->SetOnSaveUndo([&](TObject*, TIEUndoSource source) {
    ++saves;
    EXPECT_EQ(source, ieuLayer);
  });
  view->LayersAutoUndo = true;
  view->SetMouseInteract(Bit(miMoveLayers));
  ViewMouse mouse{view};
  mouse.Click(QPoint(110, 85));
  EXPECT_EQ(events, std::vector<TIELayerEvent>{ielSelected});
  EXPECT_EQ(saves, 0);
  events.clear();
  mouse.Drag(QPoint(110, 85), {QPoint(105, 80), QPoint(100, 75)});
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), ielSelected);
  EXPECT_EQ(events[1], ielMoving);
  EXPECT_EQ(events.back(), ielMoved);
  EXPECT_EQ(view->Layer(0)->PosX, -10);
  EXPECT_EQ(view->Layer(0)->PosY, -10);
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(view->InteractionHintText().empty());
}

TEST_F(LayerGestures, ShiftSnapsRotations) {
  view->SetMouseInteract(Bit(miRotateLayers));
  ViewMouse mouse{view};
  mouse.modifiers = Qt::ShiftModifier;
  mouse.Drag(QPoint(50, 50), {QPoint(50, 290)});
  EXPECT_DOUBLE_EQ(view->Layer(0)->GetRotation(), 45);
  EXPECT_EQ(events.back(), ielRotated);
  // No snap of 0: the angle as dragged, never NaN.
  view->Layer(0)->SetRotation(0);
  view->LayersRotationSnap = 0;
  mouse.Drag(QPoint(50, 50), {QPoint(50, 290)});
  EXPECT_DOUBLE_EQ(view->Layer(0)->GetRotation(), 60);
  view->Layer(0)->SetRotation(0);
}

TEST_F(ViewOnForm, MovingScrollEdges) {
  LoadPicture(1000, 800);
  TRoradIrView::PrimaryButtonDown = [] { return false; };
  view->SetMouseInteract(Bit(miMovingScroll));
  int32_t maxX = 0, maxY = 0;
  view->MaxViewOrigin(maxX, maxY);
  ASSERT_GT(maxX, 0);
  ViewMouse mouse{view};
  auto settle = [&] {
    for (int i = 0; i < 200 && view->AnimatedScrollRunning(); ++i) view->AnimatedScrollTick();
  };
  view->SetViewOrigin(300, 100);
  // At 2 percent the target is the left edge; the animation stops where its last step rounds to
  // no movement (a step of 2 - 2 / 8 rounds back to 2).
  mouse.Move(QPoint(view->ExtentX() * 2 / 100, 100), Qt::NoButton);
  settle();
  EXPECT_LE(view->ViewX(), 2);
  mouse.Move(QPoint(0, 100), Qt::NoButton);
  settle();
  EXPECT_EQ(view->ViewX(), 0);
  mouse.Move(QPoint(view->ExtentX() - 1, 100), Qt::NoButton);
  settle();
  EXPECT_EQ(view->ViewX(), maxX);
  TRoradIrView::PrimaryButtonDown = nullptr;
}

TEST_F(ViewOnForm, PolygonEndsAtDoubleClickAndCursorsFollowShift) {
  LoadPicture(200, 150);
  view->Paint();
  view->SetMouseInteract(Bit(miSelectPolygon));
  int changes = 0;
  view->OnSelectionChange = [&](TObject*) { ++changes; };
  ViewMouse mouse{view};
  mouse.Click(QPoint(110, 85));
  mouse.Click(QPoint(170, 85));
  mouse.Click(QPoint(170, 145));
  EXPECT_TRUE(view->PolygonDrawing());
  mouse.Send(QEvent::MouseButtonDblClick, QPoint(170, 145), Qt::LeftButton, Qt::LeftButton);
  mouse.Release(QPoint(170, 145));
  EXPECT_FALSE(view->PolygonDrawing());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(view->GetSelectionPointCount(), 3);
  EXPECT_TRUE(view->SelectionMask()->IsPointInside(60, 40));
  EXPECT_FALSE(view->SelectionMask()->IsPointInside(15, 40));

  // Shift turns the cross into the adding cross, and back.
  view->SetCursor(1785);
  view->KeyDown(Qt::Key_Shift, ssShift);
  EXPECT_EQ(view->CurrentCursor(), 1791);
  view->KeyUp(Qt::Key_Shift, 0);
  EXPECT_EQ(view->CurrentCursor(), 1785);
  // Over the selection the moving cursor shows.
  mouse.Move(QPoint(165, 95), Qt::NoButton);
  EXPECT_EQ(view->CurrentCursor(), 1790);
}

TEST_F(ViewOnForm, LassoAndZoomRectangle) {
  LoadPicture(200, 150);
  view->Paint();
  view->SetMouseInteract(Bit(miSelectLasso));
  ViewMouse mouse{view};
  mouse.Drag(QPoint(110, 85), {QPoint(140, 85), QPoint(170, 85), QPoint(170, 145)});
  EXPECT_FALSE(view->PolygonDrawing());
  EXPECT_TRUE(view->SelectionMask()->IsPointInside(60, 40));
  EXPECT_FALSE(view->SelectionMask()->IsPointInside(15, 40));
  // A click with the lasso deselects.
  mouse.Click(QPoint(120, 120));
  EXPECT_FALSE(view->Selected());

  // The zoom rectangle: 100 x 50 bitmap pixels fill the client area that the bars leave in the
  // 400 x 300 control, and the selection before the gesture comes back (none here).
  LoadPicture(1000, 800);
  view->SetMouseInteract(Bit(miSelectZoom));
  mouse.Drag(QPoint(10, 10), {QPoint(60, 40), QPoint(110, 60)});
  ASSERT_TRUE(view->HScrollShown());
  ASSERT_LT(view->ExtentX(), 400);
  EXPECT_DOUBLE_EQ(view->ZoomX(), std::min(view->ExtentX() / 1.0, view->ExtentY() / 0.5));
  EXPECT_FALSE(view->Selected());
  EXPECT_EQ(view->SelectionSnapshotCount(), 0);
}

TEST_F(ViewOnForm, HoverCursorsOverGripsAndAroundTheRotationCentre) {
  LoadPicture(200, 150);
  view->Paint();
  view->SelectionBase = iesbBitmap;
  view->Select(10, 10, 60, 40, 0);
  view->SetMouseInteract(Bit(miSelect));
  std::vector<int32_t> grips;
  view->OnMouseInResizingGrip = [&](TObject*, int32_t grip) { grips.push_back(grip); };
  ViewMouse mouse{view};
  // Corners 1 and 3, 2 and 4, the sides 5 and 6, 7 and 8, inside, outside.
  const struct {
    QPoint at;
    int32_t grip, cursor;
  } rows[] = {{{110, 85}, 1, 1786}, {{160, 115}, 3, 1786}, {{160, 85}, 2, 1788}, {{110, 115}, 4, 1788},
              {{110, 100}, 5, 1789}, {{160, 100}, 6, 1789}, {{135, 85}, 7, 1787}, {{135, 115}, 8, 1787},
              {{135, 100}, 0, 1790}, {{250, 200}, 0, 1785}};
  for (const auto& r : rows) {
    mouse.Move(r.at, Qt::NoButton);
    EXPECT_EQ(grips.back(), r.grip) << r.at.x() << "," << r.at.y();
    EXPECT_EQ(view->CurrentCursor(), r.cursor) << r.at.x() << "," << r.at.y();
  }
  // Around the layer's rotation centre (200, 150 in the view), outside the layer.
  view->SetMouseInteract(Bit(miRotateLayers));
  const struct {
    QPoint at;
    int32_t cursor;
  } quadrants[] = {{{50, 250}, 1811}, {{350, 50}, 1812}, {{350, 250}, 1813}, {{50, 50}, 1814}};
  for (const auto& q : quadrants) {
    mouse.Move(q.at, Qt::NoButton);
    EXPECT_EQ(view->CurrentCursor(), q.cursor) << q.at.x() << "," << q.at.y();
  }
}

TEST_F(ViewOnForm, HandlersSeeTheUserSelectionBase) {
  LoadPicture(200, 150);
  view->Paint();
  view->SelectionBase = iesbBitmap;
  view->SetMouseInteract(Bit(miSelect));
  std::vector<TIESelectionBase> seen;
  view->OnSelectionChanging = [&](TObject*) { seen.push_back(view->SelectionBase); };
  ViewMouse{view}.Drag(QPoint(110, 85), {QPoint(150, 120)});
  ASSERT_FALSE(seen.empty());
  for (TIESelectionBase b : seen) EXPECT_EQ(b, iesbBitmap);
  EXPECT_EQ(view->SelectionBase, iesbBitmap);
  EXPECT_EQ(view->SelectionMask()->X1, 10);
}

TEST_F(ViewOnForm, NavigatorFollowsBothWays) {
  LoadPicture(1000, 800);
  auto* nav = new TRoradIrView(nullptr, form.get());
  nav->SetBorderStyle(bsNone);
  nav->setGeometry(450, 0, 200, 160);
  nav->show();
  QApplication::processEvents();
  view->SetNavigator(nav, 0);
  EXPECT_TRUE(nav->IsNavigator());
  EXPECT_EQ(nav->GetImageBitmap(), view->GetImageBitmap());
  // Scrolling the main view moves the navigator's selection.
  view->SetViewOrigin(300, 200);
  EXPECT_EQ(nav->SelX1(), view->ViewToBitmapX(view->OffsetX()));
  EXPECT_EQ(nav->SelX1(), 300);
  EXPECT_EQ(nav->SelY1(), 200);
  // Dragging the navigator's selection scrolls the main view.
  const int px = nav->BitmapToViewX(350), py = nav->BitmapToViewY(250);
  ViewMouse{nav}.Drag(QPoint(px, py), {QPoint(px - 10, py - 5), QPoint(px - 20, py - 10)});
  EXPECT_LT(view->ViewX(), 300);
  EXPECT_LT(view->ViewY(), 200);
  EXPECT_EQ(view->ViewX(), nav->SelX1());
  EXPECT_EQ(view->ViewY(), nav->SelY1());
  // The navigator going away drops the link; the main view keeps working.
  delete nav;
  EXPECT_EQ(view->Navigator(), nullptr);
  view->SetViewOrigin(10, 10);
  EXPECT_EQ(view->ViewX(), 10);
}

}  // namespace
