// Mouse and keyboard editing of vector objects through real mouse events: creation by the tools,
// hit-testing, selection, grips, polylines, angles, the automatic undo entry and the rubbers.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "iesrc/proc/roradirproc_component.h"
#include "tests/iesrc/views/VectEditFixture.h"

namespace {

// With CenterNewObjects off the click point becomes the top-left corner of a box the size of the
// template (63 pixels each way). With it on, the box is centred on the click: 20 - 31 = -11 and 30
// - 31 = -1, so the box may start left of or above the bitmap.
TEST_F(VectEdit, ClickWithTheBoxToolMakesATemplateSizedBox) {
  struct Case {
    bool center;
    int32_t left, top;
  };
  for (const Case c : {Case{false, 20, 30}, Case{true, 20 - 31, 30 - 31}}) {
    view->RemoveAllObjects();
    newObjects.clear();
    view->CenterNewObjects = c.center;
    Tools({vtBox});
    mouse.Click(V(20, 30));
    ASSERT_EQ(view->ObjectsCount(), 1) << c.center;
    const TVectObject& o = Obj(0);
    EXPECT_EQ(o.Kind, vokBox);
    EXPECT_EQ((TRect{o.X1, o.Y1, o.X2, o.Y2}), (TRect{c.left, c.top, c.left + 63, c.top + 63})) << c.center;
    EXPECT_EQ(view->Selection(), std::vector<int32_t>{0});
    EXPECT_EQ(newObjects, std::vector<int32_t>{0});
  }
}

// vtNoClickCreate stops only the click-to-create path. A drag from (20,30) to (60,70) still
// creates the box from its press and release points, and the move through (40,40) leaves no mark.
TEST_F(VectEdit, NoClickCreateMakesNothingOnAClickButADragStillCreates) {
  Tools({vtBox, vtNoClickCreate});
  mouse.Click(V(20, 30));
  EXPECT_EQ(view->ObjectsCount(), 0);
  mouse.Drag(V(20, 30), {V(40, 40), V(60, 70)});
  ASSERT_EQ(view->ObjectsCount(), 1);
  EXPECT_EQ((TRect{Obj(0).X1, Obj(0).Y1, Obj(0).X2, Obj(0).Y2}), (TRect{20, 30, 60, 70}));
}

TEST_F(VectEdit, LineToolWinsOverTheBoxTool) {
  Tools({vtBox, vtLine});
  // The drag runs up and to the left, from (60,50) to (30,20), so the check below shows the
  // corners are not put in left-top order for a line.
  mouse.Drag(V(60, 50), {V(30, 20)});
  ASSERT_EQ(view->ObjectsCount(), 1);
  const TVectObject& o = Obj(0);
  EXPECT_EQ(o.Kind, vokLine);
  // A line keeps its direction.
  EXPECT_EQ((TRect{o.X1, o.Y1, o.X2, o.Y2}), (TRect{60, 50, 30, 20}));
}

TEST_F(VectEdit, CtrlSnapsTheDraggedLineEnd) {
  struct Case {
    TPoint to, expected;
  };
  // Each end is taken relative to the start (10,10) and snapped to a horizontal, vertical or
  // diagonal line. (90,14) has dx 80 and dy 4, so y becomes 10. (50,48) has dx 40 and dy 38, so it
  // goes diagonal with the larger offset: (50,50). (-20,48) has dx -30 and dy 38, so it becomes dx
  // -38, which is x = -28.
  const Case cases[] = {{{90, 14}, {90, 10}}, {{14, 95}, {10, 95}}, {{50, 48}, {50, 50}}, {{-20, 48}, {-28, 48}}};
  for (const Case& c : cases) {
    view->RemoveAllObjects();
    Tools({vtLine});
    mouse.modifiers = Qt::ControlModifier;
    // Every point is shifted by 50 so that the negative case still lands on the view; the 50 is
    // taken off again before comparing.
    mouse.Press(V(10 + 50, 10 + 50));
    mouse.Move(V(c.to.X + 50, c.to.Y + 50));
    mouse.Release(V(c.to.X + 50, c.to.Y + 50));
    mouse.modifiers = Qt::NoModifier;
    ASSERT_EQ(view->ObjectsCount(), 1);
    EXPECT_EQ((TPoint{Obj(0).X2 - 50, Obj(0).Y2 - 50}), c.expected) << c.to.X << "," << c.to.Y;
  }
}

TEST_F(VectEdit, RubberLineIsInvertedWhileDraggingAndGoneAfter) {
  Tools({vtLine});
  mouse.Press(V(20, 20));
  mouse.Move(V(120, 20));
  // The rubber line is drawn by inverting, so on the white ground its pixels turn black, and the
  // line is a single pixel thick.
  EXPECT_EQ(Front(V(70, 20)), 0x000000u);  // white inverted
  EXPECT_EQ(Front(V(70, 21)), 0xFFFFFFu);
  mouse.Move(V(120, 60));
  // Inverting the old line a second time restores the ground before the new line is drawn.
  EXPECT_EQ(Front(V(70, 20)), 0xFFFFFFu);  // the former line erased
  mouse.Release(V(120, 60));
  // (70,40) lies halfway along the last rubber line, from (20,20) to (120,60), and after the
  // release it is white again.
  EXPECT_EQ(Front(V(70, 40)), 0xFFFFFFu);
}

// The held end (60,60) is released at (62,104), which is dx 42 and dy 44 from the fixed end
// (20,60). That snaps to the diagonal with the larger offset, 44, giving (64,104).
TEST_F(VectEdit, CtrlSnapsAHeldLineEndAgainstTheOtherEnd) {
  const int32_t h = AddBox(20, 60, 60, 60, vokLine);
  view->AddToSelection(h);
  Tools({vtSelect});
  mouse.modifiers = Qt::ControlModifier;
  mouse.Drag(V(60, 60), {V(62, 104)});
  mouse.modifiers = Qt::NoModifier;
  EXPECT_EQ((TRect{Obj(h).X1, Obj(h).Y1, Obj(h).X2, Obj(h).Y2}), (TRect{20, 60, 64, 104}));
}

TEST_F(VectEdit, PolylinePointsAreDrawnWhileEditingThem) {
  TVectObject p;
  p.Kind = vokPolyline;
  p.Points = {{0, 0}, {10, 0}};
  p.PointsBox = TRect{0, 0, 10, 0};
  // Points are stored in PointsBox coordinates (0..10) and mapped onto X1..X2 (40..60), so the
  // point (10,0) is drawn at x = 60.
  p.X1 = 40, p.Y1 = 30, p.X2 = 60, p.Y2 = 30;  // drawn twice as wide
  view->AddToSelection(view->AddObject(p));
  TBitmap target(400, 300, pf24bit);
  target.Canvas()->Brush()->SetColor(clWhite);
  target.Canvas()->FillRect(TRect{0, 0, 400, 300});
  // Reads a 24-bit scanline, where bytes are stored blue, green, red, and returns the colour as
  // 0xRRGGBB.
  auto at = [&](QPoint q) {
    const uint8_t* px = target.ScanLine(q.y()) + q.x() * 3;
    return uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
  };
  Tools({vtSelect});
  // With only the select tool no point squares are drawn; they appear once vtEditPolyline is on.
  view->DrawPolylinePoints(&target);
  EXPECT_EQ(at(V(60, 30) + QPoint(3, 0)), 0xFFFFFFu);
  Tools({vtEditPolyline});
  view->DrawPolylinePoints(&target);
  // Each point gets a square frame reaching 3 pixels out from it, so offsets of 3 are black and
  // offset 4 is white.
  for (const QPoint q : {V(40, 30), V(60, 30)}) {
    EXPECT_EQ(at(q + QPoint(3, 0)), 0x000000u);  // the square's frame
    EXPECT_EQ(at(q + QPoint(-3, -3)), 0x000000u);
    EXPECT_EQ(at(q + QPoint(4, 0)), 0xFFFFFFu);
  }
  // The midpoint stays white because DrawPolylinePoints draws only the point squares, not the
  // segments.
  EXPECT_EQ(at(V(50, 30)), 0xFFFFFFu);
}

TEST_F(VectEdit, HitToleranceAndTopmostOnTies) {
  const int32_t line = AddBox(10, 50, 150, 50, vokLine);
  view->ObjHitTolerance = 3;
  // -3 means no object was hit. The line lies at y = 50, so y = 55 is 5 pixels off, beyond the
  // tolerance of 3, while y = 52 is within it.
  EXPECT_EQ(view->FindObjectAt(80, 55, false), -3);
  EXPECT_EQ(view->FindObjectAt(80, 52, false), line);
  // A tolerance of -1 removes the limit, so the nearest object is returned however far away it is.
  view->ObjHitTolerance = -1;
  EXPECT_EQ(view->FindObjectAt(80, 55, false), line);
  // Through the mouse: a press 5 pixels away selects nothing.
  view->ObjHitTolerance = 3;
  Tools({vtSelect});
  mouse.Click(V(80, 55));
  EXPECT_TRUE(view->Selection().empty());
  mouse.Click(V(80, 52));
  EXPECT_EQ(view->Selection(), std::vector<int32_t>{line});
  // Two filled boxes at the same place: the later one is on top.
  view->RemoveAllObjects();
  for (int i = 0; i < 2; ++i) {
    AddBox(100, 100, 140, 130);
    Obj(i).BrushStyle = bsSolid;
  }
  double d = -1;
  // The optional last argument receives the distance; a point inside a filled box is at distance
  // 0.
  EXPECT_EQ(view->FindObjectAt(120, 115, true, &d), 1);
  EXPECT_EQ(d, 0);
}

TEST_F(VectEdit, SelectOnMouseDownDefersAndShiftToggles) {
  const int32_t a = AddBox(20, 20, 60, 60), b = AddBox(100, 20, 140, 60);
  Obj(a).BrushStyle = Obj(b).BrushStyle = bsSolid;
  view->AddToSelection(a);
  view->AddToSelection(b);
  Tools({vtSelect});
  // The press lands on an object that is already selected, so both stay selected and a drag could
  // move them together. A release with no movement then narrows the selection to the object
  // pressed.
  mouse.Press(V(40, 40));
  EXPECT_EQ(view->Selection(), (std::vector<int32_t>{a, b}));
  mouse.Release(V(40, 40));
  EXPECT_EQ(view->Selection(), std::vector<int32_t>{a});
  // Each Shift click on b toggles it into or out of the selection and leaves a selected.
  mouse.modifiers = Qt::ShiftModifier;
  mouse.Click(V(120, 40));
  EXPECT_EQ(view->Selection(), (std::vector<int32_t>{a, b}));
  mouse.Click(V(120, 40));
  EXPECT_EQ(view->Selection(), std::vector<int32_t>{a});
  mouse.modifiers = Qt::NoModifier;
  // Off: the press leaves the selection, the release decides.
  view->SelectOnMouseDown = false;
  mouse.Press(V(120, 40));
  EXPECT_EQ(view->Selection(), std::vector<int32_t>{a});
  mouse.Release(V(120, 40));
  EXPECT_EQ(view->Selection(), std::vector<int32_t>{b});
  // Without a tolerance every press hits the nearest object; with one, a press on empty image
  // clears the selection.
  mouse.Click(V(75, 120));
  EXPECT_EQ(view->Selection(), std::vector<int32_t>{a});
  view->ObjHitTolerance = 3;
  mouse.Click(V(80, 120));
  EXPECT_TRUE(view->Selection().empty());
}

TEST_F(VectEdit, GripDrags) {
  const int32_t h = AddBox(20, 20, 60, 40);
  Obj(h).BrushStyle = bsSolid;
  view->AddToSelection(h);
  Tools({vtSelect});
  int32_t grip = 0;
  // FindGrip returns 0 for the first selected object and sets grip 2 for its bottom-right corner.
  EXPECT_EQ(view->FindGrip(V(60, 40).x(), V(60, 40).y(), grip), 0);
  EXPECT_EQ(grip, 2);
  bool moving = false;
  // Records whether MoveResizing was true while the change events fired during the drag.
  view->OnVectorialChanged = [&](TObject*) { moving = moving || view->MoveResizing(); };
  mouse.Press(V(60, 40));
  mouse.Move(V(70, 45));
  EXPECT_TRUE(view->MoveResizing());
  mouse.Release(V(70, 45));
  EXPECT_FALSE(view->MoveResizing());
  EXPECT_TRUE(moving);
  EXPECT_EQ((TRect{Obj(h).X1, Obj(h).Y1, Obj(h).X2, Obj(h).Y2}), (TRect{20, 20, 70, 45}));

  // Alt keeps the ratio of the box at the press (40 x 20 -> 60 x 30).
  Obj(h).X2 = 60, Obj(h).Y2 = 40;
  mouse.modifiers = Qt::AltModifier;
  mouse.Drag(V(60, 40), {V(70, 40), V(80, 40)});
  mouse.modifiers = Qt::NoModifier;
  EXPECT_EQ((TRect{Obj(h).X1, Obj(h).Y1, Obj(h).X2, Obj(h).Y2}), (TRect{20, 20, 80, 50}));

  // The handler's offsets are the ones applied.
  std::vector<int32_t> grips;
  view->OnObjectMoveResize = [&](TObject*, int32_t, int32_t g, int32_t& dx, int32_t& dy) {
    grips.push_back(g);
    dx /= 2;
    dy /= 2;
  };
  // A press inside the box at (50,35) is a move (grip 3). The offsets (20,10) are halved to (10,5)
  // by the handler, so (20,20,80,50) becomes (30,25,90,55).
  mouse.Drag(V(50, 35), {V(70, 45)});
  EXPECT_EQ(grips, std::vector<int32_t>{3});
  EXPECT_EQ((TRect{Obj(h).X1, Obj(h).Y1, Obj(h).X2, Obj(h).Y2}), (TRect{30, 25, 90, 55}));
}

TEST_F(VectEdit, MovesStayInsideUnlessAllowedOutside) {
  for (bool allow : {false, true}) {
    view->RemoveAllObjects();
    const int32_t h = AddBox(150, 100, 190, 140);
    Obj(h).BrushStyle = bsSolid;
    view->AllowOutsideMove = allow;
    Tools({vtSelect});
    // The first click selects the box; the drag after it moves the box.
    mouse.Click(V(170, 120));
    mouse.Drag(V(170, 120), {V(175, 120), V(190, 125)});
    // Without AllowOutsideMove the first step, +5, is applied. The step to (190,125) would carry
    // the box past the limit, so it is dropped whole, and its y offset of 5 is lost with it: Y1
    // stays 100.
    EXPECT_EQ(Obj(h).X1, allow ? 170 : 155) << allow;
    EXPECT_EQ(Obj(h).X2, allow ? 210 : 195) << allow;
    EXPECT_EQ(Obj(h).Y1, allow ? 105 : 100) << allow;
  }
}

TEST_F(VectEdit, PolylineByClicksEndsWithADoubleClick) {
  Tools({vtPolyline});
  mouse.Click(V(10, 10));
  // The move with no button held only updates the rubber segment; each click adds one point.
  mouse.Move(V(30, 10), Qt::NoButton);
  mouse.Click(V(50, 10));
  EXPECT_TRUE(view->Selection().empty());
  // The double click adds the last point and ends the polyline. Only then is the object selected
  // and reported as new, with X1..Y2 equal to PointsBox.
  DoubleClick(V(50, 40));
  ASSERT_EQ(view->ObjectsCount(), 1);
  const TVectObject& o = Obj(0);
  EXPECT_EQ(o.Kind, vokPolyline);
  EXPECT_EQ(o.Points, (std::vector<TPoint>{{10, 10}, {50, 10}, {50, 40}}));
  EXPECT_EQ((TRect{o.X1, o.Y1, o.X2, o.Y2}), (TRect{10, 10, 50, 40}));
  EXPECT_EQ(o.PointsBox, (TRect{10, 10, 50, 40}));
  EXPECT_EQ(view->Selection(), std::vector<int32_t>{0});
  EXPECT_EQ(newObjects, std::vector<int32_t>{0});
  // The next click starts another polyline.
  mouse.Click(V(100, 100));
  EXPECT_EQ(view->ObjectsCount(), 2);
}

TEST_F(VectEdit, CtrlReleaseDeletesAndInsertsPolylinePoints) {
  TVectObject p;
  p.Kind = vokPolyline;
  p.Points = {{10, 10}, {50, 10}, {50, 40}};
  p.PointsBox = TRect{10, 10, 50, 40};
  p.X1 = 10, p.Y1 = 10, p.X2 = 50, p.Y2 = 40;
  const int32_t h = view->AddObject(p);
  view->AddToSelection(h);
  Tools({vtEditPolyline});
  // With Ctrl held, a click on a segment inserts a point and a click on an existing point deletes
  // it.
  mouse.modifiers = Qt::ControlModifier;
  // On a segment: a point goes in after the segment's first point.
  mouse.Click(V(30, 10));
  EXPECT_EQ(Obj(h).Points, (std::vector<TPoint>{{10, 10}, {30, 10}, {50, 10}, {50, 40}}));
  // (50,41) is one pixel from the last point, so that point goes, and the box shrinks to the
  // remaining points, 10..50 by 10..10.
  mouse.Click(V(50, 41));
  EXPECT_EQ(Obj(h).Points, (std::vector<TPoint>{{10, 10}, {30, 10}, {50, 10}}));
  EXPECT_EQ((TRect{Obj(h).X1, Obj(h).Y1, Obj(h).X2, Obj(h).Y2}), (TRect{10, 10, 50, 10}));
  mouse.Click(V(10, 10));
  EXPECT_EQ(Obj(h).Points, (std::vector<TPoint>{{30, 10}, {50, 10}}));
  // Only two points are left, so the Ctrl click on (30,10) deletes nothing: the polyline keeps at
  // least two points.
  mouse.Click(V(30, 10));
  EXPECT_EQ(Obj(h).Points.size(), 2u);
  // A flat polyline maps points with scale 1: a point inserted on it lands where pressed.
  mouse.Click(V(40, 10));
  EXPECT_EQ(Obj(h).Points, (std::vector<TPoint>{{30, 10}, {40, 10}, {50, 10}}));
  mouse.modifiers = Qt::NoModifier;
  // Dragging a point moves it and the box follows.
  mouse.Drag(V(50, 10), {V(55, 20), V(60, 30)});
  EXPECT_EQ(Obj(h).Points.back(), (TPoint{60, 30}));
  EXPECT_EQ((TRect{Obj(h).X1, Obj(h).Y1, Obj(h).X2, Obj(h).Y2}), (TRect{30, 10, 60, 30}));
}

TEST_F(VectEdit, ThreeClicksMakeASelectedAngle) {
  Tools({vtAngle});
  mouse.Click(V(20, 80));
  mouse.Move(V(40, 80), Qt::NoButton);
  mouse.Click(V(60, 80));
  // After two clicks the angle is not finished, so no object has been reported yet.
  EXPECT_TRUE(newObjects.empty());
  mouse.Click(V(60, 40));
  ASSERT_EQ(view->ObjectsCount(), 1);
  const TVectObject& o = Obj(0);
  EXPECT_EQ(o.Kind, vokAngle);
  EXPECT_EQ(o.AnglePoints[0], (TPoint{20, 80}));
  EXPECT_EQ(o.AnglePoints[1], (TPoint{60, 80}));
  EXPECT_EQ(o.AnglePoints[2], (TPoint{60, 40}));
  EXPECT_EQ(view->Selection(), std::vector<int32_t>{0});
  EXPECT_EQ(newObjects, std::vector<int32_t>{0});
  // The template stays what it was.
  EXPECT_EQ(view->GetObject(-1)->Kind, vokNone);
  // The 63 is the template extent that the box tool uses for a click.
  EXPECT_EQ(view->GetObject(-1)->X2, 63);
}

TEST_F(VectEdit, AutoUndoEntryOfAClickThatChangedNothingIsWithdrawn) {
  AddBox(20, 20, 60, 60);
  view->ObjAutoUndo = true;
  view->ObjUndoLimit = 5;
  Tools({vtSelect});
  // In separated mode the entries go to the view's own list, ObjUndoCount, rather than to the
  // processor's undo.
  view->ObjUndoMode = ieumSeparated;
  mouse.Click(V(120, 120));
  EXPECT_EQ(view->ObjUndoCount(), 0);
  mouse.Click(V(20, 40));  // selects, changes no object
  EXPECT_EQ(view->ObjUndoCount(), 0);
  mouse.Drag(V(20, 40), {V(30, 45)});
  EXPECT_EQ(view->ObjUndoCount(), 1);

  // In shared mode the entries go to the processor's undo list. A click on empty image adds
  // nothing; a click with the box tool creates a box and adds one entry.
  view->ObjUndoMode = ieumShared;
  TRoradIrProc* proc = view->GetProc();
  const int32_t before = proc->UndoCount();
  mouse.Click(V(120, 120));
  EXPECT_EQ(proc->UndoCount(), before);
  Tools({vtBox});
  mouse.Click(V(120, 100));
  EXPECT_EQ(proc->UndoCount(), before + 1);
}

// Create, a click that only selects, move, resize; then each undo takes back one gesture, newest
// first, down to the empty picture. The select-only click must withdraw its own entry, not an older one.
TEST_F(VectEdit, ObjectUndoTakesBackEachGestureInTurn) {
  // The same gestures are run in both modes; only the way the undo is checked differs.
  for (const TIEVUndoMode mode : {ieumShared, ieumSeparated}) {
    view->RemoveAllObjects();
    view->ClearObjUndo();
    TRoradIrProc* proc = view->GetProc();
    proc->ClearAllUndo();
    proc->UndoLimit = 10;
    view->ObjAutoUndo = true;
    view->ObjUndoLimit = 10;
    view->ObjUndoMode = mode;
    std::vector<std::vector<TRect>> states;  // the objects after each gesture
    const auto objects = [&] {
      std::vector<TRect> r;
      for (int32_t i = 0; i < view->ObjectsCount(); ++i) r.push_back({Obj(i).X1, Obj(i).Y1, Obj(i).X2, Obj(i).Y2});
      return r;
    };
    states.push_back(objects());
    Tools({vtBox});
    mouse.Drag(V(20, 20), {V(40, 30), V(60, 40)});
    states.push_back(objects());
    ASSERT_EQ(states.back().size(), 1u) << mode;
    Tools({vtSelect});
    view->UnselectAll();
    mouse.Click(V(30, 20));  // selects, changes nothing
    EXPECT_EQ(view->Selection(), std::vector<int32_t>{0}) << mode;
    mouse.Drag(V(30, 20), {V(35, 25), V(40, 30)});  // moves by 10,10
    states.push_back(objects());
    // After the move the box is (30,30,70,50), so (70,50) is its bottom-right grip, and the drag
    // to (90,60) resizes it to (30,30,90,60).
    mouse.Drag(V(70, 50), {V(80, 55), V(90, 60)});  // bottom-right grip
    states.push_back(objects());
    ASSERT_EQ(states.back(), (std::vector<TRect>{{30, 30, 90, 60}})) << mode;

    // There are three entries: before the creation, before the move and before the resize. The
    // select-only click leaves none.
    if (mode == ieumSeparated) {
      // The list keeps the snapshots taken before each changing gesture, oldest first.
      ASSERT_EQ(view->ObjUndoCount(), 3);
      for (int32_t i = 0; i < 3; ++i) {
        TMemoryStream* snapshot = view->ObjUndoAt(i);
        snapshot->SetPosition(0);
        ASSERT_TRUE(view->LoadObjectsFromStream(snapshot));
        EXPECT_EQ(objects(), states[i]) << "snapshot " << i;
      }
      continue;
    }
    // Undoes from the newest gesture back to the first, and checks that each entry comes from
    // objects and restores the state before its gesture.
    for (size_t step = states.size() - 1; step > 0; --step) {
      ASSERT_GT(proc->UndoCount(), 0) << "step " << step;
      ASSERT_EQ(proc->GetUndoSource(proc->UndoCount() - 1), ieuObject);
      proc->Undo();
      proc->ClearUndoAt(0);
      EXPECT_EQ(objects(), states[step - 1]) << "after the undo of gesture " << step;
    }
    EXPECT_EQ(proc->UndoCount(), 0);
  }
}

TEST_F(VectEdit, DragLengthReportsBothEndPixelsAndMakesNoObject) {
  view->SetMUnit(ieuINCHES);
  view->SetDpiX(100);
  view->SetDpiY(100);
  Tools({vtDragLength});
  std::vector<double> values;
  view->OnDragLenEnd = [&](TObject*, double v) { values.push_back(v); };
  // At 100 dpi in inches, a 100-pixel drag counts both end pixels, so 101 pixels is 1.01 in wide
  // and 1 pixel is 0.01 in tall. The reverse drag gives the same value.
  mouse.Drag(V(20, 20), {V(60, 20), V(120, 20)});
  EXPECT_TRUE(view->MeasureHintOn() == false);
  mouse.Drag(V(120, 40), {V(20, 40)});
  EXPECT_EQ(view->ObjectsCount(), 0);
  ASSERT_EQ(values.size(), 2u);
  for (double v : values) EXPECT_NEAR(v, std::hypot(1.01, 0.01), 1e-12);
}

TEST_F(VectEdit, RubberBandSelectsObjectsInside) {
  const int32_t a = AddBox(20, 20, 40, 40);
  AddBox(100, 100, 120, 120);
  Tools({vtSelect});
  int32_t events = 0;
  view->OnSelectObject = [&](TObject*) { ++events; };
  mouse.Press(V(10, 10));
  // Objects are selected while the rubber box is still being dragged; a (20..40) lies inside the
  // box from 10 to 50.
  mouse.Move(V(50, 50));
  EXPECT_EQ(view->Selection(), std::vector<int32_t>{a});
  // (30,10) is on the top side of the rubber box, drawn inverted, and it is erased after the
  // release.
  EXPECT_EQ(Front(V(30, 10)), 0x000000u);  // the rubber box's top side
  mouse.Release(V(50, 50));
  EXPECT_EQ(Front(V(30, 10)), 0xFFFFFFu);
  EXPECT_EQ(view->Selection(), std::vector<int32_t>{a});
  EXPECT_GT(events, 0);
}

TEST_F(VectEdit, MouseInteractClearsTheObjectTools) {
  Tools({vtBox, vtArea, vtPerimeter, vtNoClickCreate, vtSelect});
  // Scroll interaction drops vtBox and vtSelect but keeps vtArea, vtPerimeter and vtNoClickCreate.
  view->SetMouseInteract(1u << miScroll);
  EXPECT_EQ(view->VectTools(), (TVectTools{vtArea, vtPerimeter, vtNoClickCreate}));
}

TEST_F(VectEdit, EscapeCancelsAPolylineBeingBuilt) {
  Tools({vtPolyline});
  mouse.Click(V(10, 10));
  mouse.Click(V(50, 10));
  // Escape ends the polyline with the two points clicked so far. The next click starts a new
  // polyline that has a single point.
  QTest::keyClick(view, Qt::Key_Escape);
  mouse.Click(V(50, 50));
  EXPECT_EQ(view->ObjectsCount(), 2);
  EXPECT_EQ(Obj(0).Points.size(), 2u);
  EXPECT_EQ(Obj(1).Points.size(), 1u);
}

TEST_F(VectEdit, ArrowKeysStayWithTheView) {
  QKeyEvent e(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  e.ignore();
  QApplication::sendEvent(view, &e);
  // The view accepts the arrow key rather than letting it go to its parent.
  EXPECT_TRUE(e.isAccepted());
}

TEST_F(VectEdit, TimerStopsOnceTheButtonIsUp) {
  bool down = true;
  // The button state is read through a replaceable function, so the test decides when the button
  // counts as up.
  TRoradIrView::PrimaryButtonDown = [&] { return down; };
  view->SetFastDrawing(true);
  view->VectTimer()->start();
  view->TimerTick();
  EXPECT_TRUE(view->VectTimer()->isActive());
  EXPECT_TRUE(view->FastDrawing());
  down = false;
  const int32_t updates = view->UpdateCount();
  // With the button up, the tick stops the timer, turns fast drawing off and asks for a full
  // update.
  view->TimerTick();
  EXPECT_FALSE(view->VectTimer()->isActive());
  EXPECT_FALSE(view->FastDrawing());
  EXPECT_GT(view->UpdateCount(), updates);
}

}  // namespace
