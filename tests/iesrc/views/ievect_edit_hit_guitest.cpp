// Hit-testing of vector objects (distance by kind, grips, rectangles), the object events of the
// mouse, custom objects, and the creation rules the tools' templates bring.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/iesrc/views/VectEditFixture.h"

namespace {

// The log that LoggingCustom writes to. It is null outside the custom-object test, so logging does
// nothing there.
std::vector<std::string>* g_customLog = nullptr;

// A custom object that records each mouse and key call, tagged with its handle. Streaming does
// nothing, and Clone gives a fresh object with no state.
class LoggingCustom : public TVectCustomObject {
 public:
  void Log(const std::string& s) {
    if (g_customLog) g_customLog->push_back(s + " " + std::to_string(Handle));
  }
  void SaveToStream(TStream*) override {}
  void LoadFromStream(TStream*) override {}
  std::unique_ptr<TVectCustomObject> Clone() const override { return std::make_unique<LoggingCustom>(); }
  void MouseDown(int32_t, uint32_t, int32_t, int32_t) override { Log("down"); }
  void MouseUp(int32_t, uint32_t, int32_t, int32_t) override { Log("up"); }
  void MouseMove(uint32_t, int32_t, int32_t) override { Log("move"); }
  void MouseEnter() override { Log("enter"); }
  void MouseLeave() override { Log("leave"); }
  void KeyDown(int32_t key, uint32_t) override { Log("key" + std::to_string(key)); }
};

TEST_F(VectEdit, DistanceByKind) {
  struct Case {
    const char* what;
    uint8_t kind;
    TRect box;
    int32_t pen;
    uint8_t brush;
    TPoint at;
    double expected;
  };
  // For a line the pen's half width is taken off the distance: 5 - 2.5 = 2.5, and (60,11) is
  // within 2.5 of the line, so it gives 0. A ruler ignores the pen width. A clear box counts from
  // its nearest side: (30,25) is 15 from the top side. Text counts its inside as hit even when
  // clear. vokNone gives -1.
  const Case cases[] = {
      {"line", vokLine, {10, 10, 110, 10}, 1, bsClear, {60, 15}, 5},
      {"wide line", vokLine, {10, 10, 110, 10}, 5, bsClear, {60, 15}, 2.5},
      {"inside a wide line", vokLine, {10, 10, 110, 10}, 5, bsClear, {60, 11}, 0},
      {"ruler", vokRuler, {10, 10, 110, 10}, 5, bsClear, {60, 15}, 5},
      {"clear box inside", vokBox, {10, 10, 50, 50}, 1, bsClear, {30, 25}, 15},
      {"filled box inside", vokBox, {10, 10, 50, 50}, 1, bsSolid, {30, 25}, 0},
      {"box outside", vokBox, {10, 10, 50, 50}, 1, bsClear, {60, 30}, 10},
      {"text inside", vokText, {10, 10, 50, 50}, 1, bsClear, {30, 25}, 0},
      {"picture outside", vokPicture, {10, 10, 50, 50}, 1, bsClear, {30, 60}, 10},
      {"filled ellipse centre", vokEllipse, {0, 0, 100, 100}, 1, bsSolid, {50, 50}, 0},
      {"none", vokNone, {0, 0, 100, 100}, 1, bsSolid, {50, 50}, -1},
  };
  for (const Case& c : cases) {
    TVectObject o;
    o.Kind = c.kind;
    o.X1 = c.box.Left, o.Y1 = c.box.Top, o.X2 = c.box.Right, o.Y2 = c.box.Bottom;
    o.PenWidth = c.pen;
    o.BrushStyle = c.brush;
    EXPECT_NEAR(view->ObjectDistance(o, c.at.X, c.at.Y), c.expected, 1e-9) << c.what;
  }
  TVectObject e;
  e.Kind = vokEllipse;
  e.X2 = e.Y2 = 100;
  // The clear circle has radius 50, so its centre is about 50 from the outline; the 1.5 allows for
  // the outline being approximated.
  EXPECT_NEAR(view->ObjectDistance(e, 50, 50), 50, 1.5);  // clear: the outline only
  e.Kind = vokArc;
  e.BrushStyle = bsSolid;
  EXPECT_NEAR(view->ObjectDistance(e, 50, 50), 50, 1.5);  // arcs are never filled
  TVectObject box;
  box.Kind = vokBox;
  box.X1 = box.Y1 = 10, box.X2 = box.Y2 = 50;
  // FilledBoxHitTest makes a clear box hit inside as if it were filled.
  view->FilledBoxHitTest = true;
  EXPECT_EQ(view->ObjectDistance(box, 30, 25), 0);

  // A closed filled polygon is hit inside; open, only its outline counts.
  TVectObject tri;
  tri.Kind = vokPolyline;
  tri.Points = {{0, 0}, {100, 0}, {0, 100}};
  tri.PointsBox = TRect{0, 0, 100, 100};
  // The points are mapped from PointsBox 0..100 onto 100..200. Open, the closing side from
  // (100,200) to (100,100) drops out, but (120,120) is still 20 from the top side, and (150,90) is
  // 10 above it.
  tri.X1 = 100, tri.Y1 = 100, tri.X2 = 200, tri.Y2 = 200;  // drawn moved by (100, 100)
  tri.BrushStyle = bsSolid;
  tri.Closed = true;
  EXPECT_EQ(view->ObjectDistance(tri, 120, 120), 0);
  tri.Closed = false;
  EXPECT_NEAR(view->ObjectDistance(tri, 120, 120), 20, 1e-9);
  EXPECT_NEAR(view->ObjectDistance(tri, 150, 90), 10, 1e-9);

  // An angle by its set points, stopping at the first unset one.
  TVectObject angle;
  angle.Kind = vokAngle;
  // (-1000000,-1000000) marks an unset point. With two set points the distance is measured to the
  // segment from (10,10) to (50,10), so (30,14) gives 4. With one set point it is measured to that
  // point: (13,14) is hypot(3,4) = 5 from it.
  angle.AnglePoints = {TPoint{10, 10}, TPoint{50, 10}, TPoint{-1000000, -1000000}};
  EXPECT_NEAR(view->ObjectDistance(angle, 30, 14), 4, 1e-9);
  angle.AnglePoints[1] = TPoint{-1000000, -1000000};
  EXPECT_NEAR(view->ObjectDistance(angle, 13, 14), 5, 1e-9);
}

TEST_F(VectEdit, KindsWithoutADistanceAreNeverHit) {
  AddBox(10, 10, 100, 100, vokNone);
  // A vokNone object has no distance, so even a point in its middle returns -3.
  EXPECT_EQ(view->FindObjectAt(50, 50, false), -3);
  TVectObject* o = view->GetObject(AddBox(10, 10, 100, 100));
  o->BrushStyle = bsSolid;
  o->Style = vosVisible;  // not selectable
  // With the last argument false the object without vosSelectable is found, as handle 1. With it
  // true that object is skipped, and an invisible object is skipped either way.
  EXPECT_EQ(view->FindObjectAt(50, 50, false), 1);
  EXPECT_EQ(view->FindObjectAt(50, 50, true), -3);
  o->Style = vosSelectable;  // not visible
  EXPECT_EQ(view->FindObjectAt(50, 50, false), -3);
}

TEST_F(VectEdit, ZoomScalesTheToleranceAndTheDragOffsets) {
  view->SetZoom(200);
  QApplication::processEvents();
  const int32_t line = AddBox(10, 50, 150, 50, vokLine);
  // At 200% zoom, y = 52 is 2 bitmap pixels from the line, beyond 1.5, while y = 51 is within it.
  view->ObjHitTolerance = 3;  // view pixels: 1.5 bitmap pixels at 200%
  EXPECT_EQ(view->FindObjectAt(60, 52, false), -3);
  EXPECT_EQ(view->FindObjectAt(60, 51, false), line);
  // A slow drag of 20 view pixels, one at a time, moves the end by 10 bitmap pixels.
  view->AddToSelection(line);
  Tools({vtSelect});
  const QPoint end = V(150, 50);
  std::vector<QPoint> path;
  for (int i = 1; i <= 20; ++i) path.push_back(end + QPoint(-i, 0));
  mouse.Drag(end, path);
  EXPECT_EQ(Obj(line).X2, 140);
}

TEST_F(VectEdit, GripsBySquaresKindsAndStyles) {
  const int32_t box = AddBox(20, 20, 60, 40);
  const int32_t line = AddBox(20, 80, 100, 80, vokLine);
  view->AddToSelection(box);
  view->AddToSelection(line);
  struct Case {
    TPoint at;
    int32_t index, grip;
  };
  // Grip squares reach from 5 before to 4 after a corner. Grip 1 is top-left, 2 bottom-right, 4
  // top-right and 5 bottom-left; 6 to 9 are the left, right, top and bottom side midpoints; 3 is a
  // move from elsewhere on the outline. -4 means no grip, and the first value returned is the
  // object's place in the selection.
  const Case cases[] = {
      {{15, 15}, 0, 1}, {{24, 24}, 0, 1}, {{25, 25}, -4, 0},  // squares leave out right and bottom
      {{60, 40}, 0, 2}, {{64, 44}, 0, 2}, {{65, 40}, -4, 0}, {{60, 20}, 0, 4}, {{20, 40}, 0, 5},
      {{20, 30}, 0, 6}, {{60, 30}, 0, 7}, {{40, 20}, 0, 8}, {{40, 40}, 0, 9}, {{30, 20}, 0, 3},
      {{60, 80}, 1, 3},  // a line has no side grips
      {{100, 80}, 1, 2},
  };
  for (const Case& c : cases) {
    int32_t grip = -1;
    const QPoint p = V(c.at.X, c.at.Y);
    EXPECT_EQ(view->FindGrip(p.x(), p.y(), grip), c.index) << c.at.X << "," << c.at.Y;
    EXPECT_EQ(grip, c.grip) << c.at.X << "," << c.at.Y;
  }
  int32_t grip = 0;
  // Without vosSizeable a corner press gives grip 3, which moves the box instead of resizing it.
  Obj(box).Style = vosSelectable | vosVisible | vosMovable;  // not sizeable: every grip moves
  EXPECT_EQ(view->FindGrip(V(60, 40).x(), V(60, 40).y(), grip), 0);
  EXPECT_EQ(grip, 3);
  // With the centre grip on, the move grip is at the box centre (40,30), and a press elsewhere on
  // the outline, such as (30,20), is no grip.
  view->ObjCenterGrip = true;
  Obj(box).Style = 15;
  EXPECT_EQ(view->FindGrip(V(30, 20).x(), V(30, 20).y(), grip), -4);
  EXPECT_EQ(view->FindGrip(V(40, 30).x(), V(40, 30).y(), grip), 0);
  EXPECT_EQ(grip, 3);
}

TEST_F(VectEdit, AngleAndLabelGrips) {
  TVectObject a;
  a.Kind = vokAngle;
  a.AnglePoints = {TPoint{20, 100}, TPoint{60, 100}, TPoint{60, 60}};
  a.X1 = 20, a.Y1 = 60, a.X2 = 100, a.Y2 = 140;
  const int32_t angle = view->AddObject(a);
  TVectObject l;
  l.Kind = vokLabelLine;
  l.X1 = 120, l.Y1 = 20, l.X2 = 180, l.Y2 = 60;
  l.LabelRect = TRect{150, 90, 190, 110};
  const int32_t label = view->AddObject(l);
  view->AddToSelection(angle);
  view->AddToSelection(label);
  int32_t grip = 0;
  // The three angle points are grips 10, 11 and 12, in order.
  for (int32_t k = 0; k < 3; ++k) {
    const TPoint& p = a.AnglePoints[k];
    EXPECT_EQ(view->FindGrip(V(p.X, p.Y).x(), V(p.X, p.Y).y(), grip), 0);
    EXPECT_EQ(grip, 10 + k);
  }
  // (170,100) lies in the label's LabelRect, which gives grip 2 of the second selected object.
  EXPECT_EQ(view->FindGrip(V(170, 100).x(), V(170, 100).y(), grip), 1);
  EXPECT_EQ(grip, 2);
  // A grip drag of the vertex moves that point alone.
  Tools({vtSelect});
  mouse.Drag(V(60, 100), {V(70, 95)});
  EXPECT_EQ(Obj(angle).AnglePoints[1], (TPoint{70, 95}));
  EXPECT_EQ(Obj(angle).AnglePoints[0], (TPoint{20, 100}));
}

TEST_F(VectEdit, SelectInRectAddsWhatLiesInside) {
  const int32_t a = AddBox(20, 20, 40, 40), b = AddBox(30, 30, 90, 90), c = AddBox(50, 10, 60, 20);
  view->AddToSelection(c);
  int32_t events = 0;
  view->OnSelectObject = [&](TObject*) { ++events; };
  // The corners are given in reverse order, so the rectangle is 10..70 by 5..45. Only a lies fully
  // inside it; b reaches 90. The new object is appended after c, which was selected already, and
  // no OnSelectObject fires.
  view->SelectInRect(70, 45, 10, 5);
  EXPECT_EQ(view->Selection(), (std::vector<int32_t>{c, a}));
  EXPECT_EQ(events, 0);
  (void)b;
}

TEST_F(VectEdit, DoubleClickOnATextSelectsItAloneAndClickEventsFire) {
  const int32_t box = AddBox(100, 20, 140, 60);
  const int32_t text = AddBox(20, 20, 80, 40, vokText);
  view->AddToSelection(box);
  std::vector<std::string> log;
  view->OnObjectDblClick = [&](TObject*, int32_t h) { log.push_back("dbl " + std::to_string(h)); };
  view->OnObjectClick = [&](TObject*, int32_t h) { log.push_back("click " + std::to_string(h)); };
  view->OnUserSelectObject = [&](TObject*, int32_t h) { log.push_back("select " + std::to_string(h)); };
  view->OnUserDeselectObject = [&](TObject*, int32_t h) { log.push_back("deselect " + std::to_string(h)); };
  Tools({vtSelect});
  view->SelectOnMouseDown = false;
  // A double click on the text reports the double click first, then deselects the box and selects
  // the text. Only the first three log entries are compared.
  mouse.Send(QEvent::MouseButtonDblClick, V(50, 30), Qt::LeftButton, Qt::LeftButton);
  mouse.Release(V(50, 30));
  EXPECT_EQ(view->Selection(), std::vector<int32_t>{text});
  log.resize(std::min<size_t>(log.size(), 3));
  EXPECT_EQ(log, (std::vector<std::string>{"dbl 1", "deselect 0", "select 1"}));
  // A single click with the selection tool reports the object hit.
  log.clear();
  // The interaction left by the double click is cleared, so the next click starts fresh; it
  // selects the box and then reports the click.
  view->CancelInteraction();
  mouse.Click(V(120, 40));
  EXPECT_EQ(log, (std::vector<std::string>{"select 0", "click 0"}));
  (void)box;
}

TEST_F(VectEdit, HoverFiresObjectOverAndSetsGripCursors) {
  const int32_t h = AddBox(20, 20, 60, 40);
  view->AddToSelection(h);
  Tools({vtSelect});
  std::vector<int32_t> over;
  view->OnObjectOver = [&](TObject*, int32_t o) { over.push_back(o); };
  // Each grip position (top-left corner, right and bottom side midpoints, bottom-left corner) and
  // the move grip on the top side gets its own cursor id, and a point off the box gets yet
  // another.
  const std::pair<TPoint, int32_t> cases[] = {{{20, 20}, 1786}, {{60, 30}, 1789}, {{40, 40}, 1787},
                                              {{20, 40}, 1788}, {{30, 20}, 1790}, {{120, 120}, 1785}};
  for (const auto& [at, cursor] : cases) {
    mouse.Move(V(at.X, at.Y), Qt::NoButton);
    EXPECT_EQ(view->CurrentCursor(), cursor) << at.X << "," << at.Y;
  }
  EXPECT_EQ(over.size(), 6u);  // no tolerance: the box is always the nearest
}

TEST_F(VectEdit, CustomObjectsReceiveTheirMouseAndKeys) {
  std::vector<std::string> log;
  g_customLog = &log;
  TVectObject o;
  o.Kind = vokCustom;
  o.X1 = 20, o.Y1 = 20, o.X2 = 60, o.Y2 = 60;
  o.Custom = std::make_unique<LoggingCustom>();
  const int32_t h = view->AddObject(o);
  Tools({vtSelect});
  // Entering the object sends enter and then move. A further move inside sends move, and moving
  // off sends leave.
  mouse.Move(V(40, 40), Qt::NoButton);
  mouse.Move(V(41, 40), Qt::NoButton);
  mouse.Move(V(100, 100), Qt::NoButton);
  mouse.Click(V(40, 40));
  view->setFocus();
  QTest::keyClick(view, Qt::Key_A);
  // Logging is switched off before the checks, so later events cannot add entries.
  g_customLog = nullptr;
  const std::string n = " " + std::to_string(h);
  EXPECT_EQ(log, (std::vector<std::string>{"enter" + n, "move" + n, "move" + n, "leave" + n, "down" + n, "up" + n,
                                           "key" + std::to_string(Qt::Key_A) + n}));
}

TEST_F(VectEdit, TemplateRulesOfCreation) {
  // Without vosSizeable nothing is drawn: the object appears template-sized where released.
  view->GetObject(-1)->Style = vosSelectable | vosVisible | vosMovable;
  Tools({vtBox});
  mouse.Drag(V(10, 10), {V(30, 30), V(50, 40)});
  ASSERT_EQ(view->ObjectsCount(), 1);
  EXPECT_EQ((TRect{Obj(0).X1, Obj(0).Y1, Obj(0).X2, Obj(0).Y2}), (TRect{50, 40, 113, 103}));
  // A picture dragged with Alt takes the template picture's aspect (64 x 64).
  view->GetObject(-1)->Style = 15;
  Tools({vtPicture});
  // The template picture is 64 x 64, so with Alt a drag 60 wide is given a height of 60 as well.
  mouse.modifiers = Qt::AltModifier;
  mouse.Drag(V(10, 10), {V(70, 30)});
  mouse.modifiers = Qt::NoModifier;
  ASSERT_EQ(view->ObjectsCount(), 2);
  EXPECT_EQ(Obj(1).Kind, vokPicture);
  EXPECT_EQ((TRect{Obj(1).X1, Obj(1).Y1, Obj(1).X2, Obj(1).Y2}), (TRect{10, 10, 70, 70}));
  // Ctrl squares a box to the smaller offset.
  Tools({vtEllipse});
  mouse.modifiers = Qt::ControlModifier;
  // The offsets are 40 by 20, and Ctrl makes both the smaller, 20, giving (100,100,120,120).
  mouse.Drag(V(100, 100), {V(140, 120)});
  mouse.modifiers = Qt::NoModifier;
  EXPECT_EQ((TRect{Obj(2).X1, Obj(2).Y1, Obj(2).X2, Obj(2).Y2}), (TRect{100, 100, 120, 120}));
}

TEST_F(VectEdit, RubberBoxAndEllipseAreInverted) {
  for (TVectToolsItem tool : {vtBox, vtEllipse}) {
    view->RemoveAllObjects();
    view->Paint();
    Tools({tool});
    mouse.Press(V(20, 20));
    mouse.Move(V(100, 80));
    // (20,50) is on the left side from y 20 to 80, and for the ellipse it is the leftmost point at
    // the middle height 50. The centre (60,50) stays white.
    EXPECT_EQ(Front(V(20, 50)), 0x000000u) << int(tool);  // left side, or the ellipse's leftmost point
    EXPECT_EQ(Front(V(60, 50)), 0xFFFFFFu) << int(tool);
    mouse.Release(V(100, 80));
  }
}

TEST_F(VectEdit, FreehandPolylineEndsOnReleaseInEndMode2) {
  view->PolylineEndMode = 2;
  Tools({vtPolyline});
  // In end mode 2 the polyline follows the drag, the repeated (30,30) is stored once, and the
  // release ends it.
  mouse.Drag(V(10, 10), {V(20, 15), V(30, 30), V(30, 30), V(40, 35)});
  ASSERT_EQ(view->ObjectsCount(), 1);
  EXPECT_EQ(Obj(0).Points, (std::vector<TPoint>{{10, 10}, {20, 15}, {30, 30}, {40, 35}}));
  EXPECT_EQ(view->Selection(), std::vector<int32_t>{0});
  EXPECT_EQ(newObjects, std::vector<int32_t>{0});
  mouse.Click(V(100, 100));
  EXPECT_EQ(view->ObjectsCount(), 2);
}

TEST_F(VectEdit, FlatBoxesNeitherDivideByZero) {
  // A vertical polyline (no width) drags a point sideways: its points map with scale 1.
  TVectObject p;
  p.Kind = vokPolyline;
  p.Points = {{10, 10}, {10, 50}};
  p.PointsBox = TRect{10, 10, 10, 50};
  p.X1 = 10, p.Y1 = 10, p.X2 = 10, p.Y2 = 50;
  const int32_t poly = view->AddObject(p);
  view->AddToSelection(poly);
  Tools({vtEditPolyline});
  // The points have zero width, so they map with scale 1 and the dragged point lands at (30,50).
  // The box then widens to 10..30.
  mouse.Drag(V(10, 50), {V(30, 50)});
  EXPECT_EQ(Obj(poly).Points[1], (TPoint{30, 50}));
  EXPECT_EQ((TRect{Obj(poly).X1, Obj(poly).Y1, Obj(poly).X2, Obj(poly).Y2}), (TRect{10, 10, 30, 50}));
  // A box of no width resized with Alt keeps its height rule out of the way.
  view->UnselectAll();
  const int32_t box = AddBox(100, 20, 100, 60);
  view->AddToSelection(box);
  Tools({vtSelect});
  mouse.modifiers = Qt::AltModifier;
  // The box has no width, so Alt applies no ratio, and the corner goes straight to (110,65).
  mouse.Drag(V(100, 60), {V(110, 65)});
  mouse.modifiers = Qt::NoModifier;
  EXPECT_EQ((TRect{Obj(box).X1, Obj(box).Y1, Obj(box).X2, Obj(box).Y2}), (TRect{100, 20, 110, 65}));
}

TEST_F(VectEdit, AngleSecondClickSnapsWithCtrl) {
  Tools({vtAngle});
  mouse.Click(V(20, 100));
  mouse.modifiers = Qt::ControlModifier;
  // The second point (90,104) is dx 70 and dy 4 from (20,100), so Ctrl snaps it to horizontal at y
  // = 100. The third point (120,70) is dx 30 and dy -30 from the vertex.
  mouse.Click(V(90, 104));
  mouse.Click(V(120, 70));
  mouse.modifiers = Qt::NoModifier;
  const TVectObject& o = Obj(0);
  EXPECT_EQ(o.AnglePoints[1], (TPoint{90, 100}));
  EXPECT_EQ(o.AnglePoints[2], (TPoint{120, 70}));  // diagonal already
  // The box is centred on the vertex.
  EXPECT_EQ((TRect{o.X1, o.Y1, o.X2, o.Y2}), (TRect{60, 100, 120, 100}));
}

TEST_F(VectEdit, ResizeEndsTheInteraction) {
  Tools({vtPolyline});
  mouse.Click(V(10, 10));
  // Resizing the view ends the polyline being built, so the next click starts a second object.
  view->resize(380, 290);
  QApplication::processEvents();
  mouse.Click(V(50, 50));
  EXPECT_EQ(view->ObjectsCount(), 2);
}

}  // namespace
