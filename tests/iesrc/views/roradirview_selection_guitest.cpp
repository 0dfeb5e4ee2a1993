// Selections of the image view: rectangles and their outline on screen, shift-adds, the aspect
// ratio, clamping, circles, the magic wand, the outline timer, snapshots and grip resizing.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include <cstring>
#include <vector>

#include "RoradIrViewFixture.h"
#include "iesrc/proc/roradirproc_component.h"
#include "RoradIrViewMouse.h"

namespace {

// A 200 x 150 picture in the 400 x 300 view sits at (100, 75) at zoom 100.
constexpr int kOx = 100, kOy = 75;

// Each test starts from the fixture's 200 x 150 picture, already painted once, so the front bitmap
// holds a drawn frame before any pixel is read from it.
class Selections : public ViewOnForm {
 protected:
  void SetUp() override {
    ViewOnForm::SetUp();
    LoadPicture(200, 150);
    view->Paint();
  }
  // OutlineTimerFollowsDrawingTimeAndStops installs a clock that captures a local by reference, so
  // the static hook is cleared here for whatever test runs next.
  void TearDown() override { TRoradIrView::TickCount = nullptr; }
  // Only the low 24 bits are kept, so the comparisons below ignore the top byte of TColor.
  TColor Front(int x, int y) { return view->FrontBitmap()->Canvas()->Pixels(x, y) & 0xFFFFFF; }
  std::vector<uint8_t> MaskBytes() {
    TIEMask* m = view->SelectionMask();
    // The copy spans RowLen times Height bytes, the whole mask storage, so two snapshots compare
    // byte for byte.
    return std::vector<uint8_t>(m->Bits(), m->Bits() + size_t(m->RowLen()) * m->Height());
  }
};

TEST_F(Selections, RectangleDragShowsDashesThenTheMaskBorder) {
  view->SetMouseInteract(1u << miSelect);
  ViewMouse mouse{view};
  mouse.Press(QPoint(kOx + 10, kOy + 10));
  // The rectangle reaches one pixel short of the pointer, so a move to +60, +50 makes the last
  // inside corner +59, +49.
  mouse.Move(QPoint(kOx + 60, kOy + 50));
  // While the button is held: 4 pixels of colour 1 then 4 of colour 2 from every corner.
  const int x1 = kOx + 10, y1 = kOy + 10, x2 = kOx + 59, y2 = kOy + 49;
  // Each side is walked away from its own corner: the top rightwards, the right downwards, the
  // bottom leftwards, the left upwards.
  for (int i = 0; i < 8; ++i) {
    const TColor want = i < 4 ? TColor(0) : TColor(0xFFFFFF);
    EXPECT_EQ(Front(x1 + i, y1), want) << "top " << i;
    EXPECT_EQ(Front(x2, y1 + i), want) << "right " << i;
    EXPECT_EQ(Front(x2 - i, y2), want) << "bottom " << i;
    EXPECT_EQ(Front(x1, y2 - i), want) << "left " << i;
  }
  mouse.Release(QPoint(kOx + 60, kOy + 50));
  TIEMask* m = view->SelectionMask();
  // The mask box is in bitmap coordinates, so client 110 minus kOx gives 10, and the release at 60
  // leaves 60 outside.
  EXPECT_EQ(m->X1, 10);
  EXPECT_EQ(m->Y1, 10);
  EXPECT_EQ(m->X2, 59);
  EXPECT_EQ(m->Y2, 49);
  EXPECT_TRUE(m->IsPointInside(10, 10));
  EXPECT_FALSE(m->IsPointInside(60, 50));
  EXPECT_TRUE(view->Selected());
  // After the release the border of the mask replaces the dashes: the picture shows between the
  // grips only where the border is not.
  view->Paint();
  // These expectations take the fixture picture to have green equal to the row and blue equal to
  // the column, so (30, 30) is RGB(0, 30, 30).
  EXPECT_EQ(Front(kOx + 30, kOy + 30), TColor(RGB(0, 30, 30)));
  // The border may fall just outside (row 9) or on the first row (10), so either one being black
  // or white passes.
  const TColor above = Front(kOx + 20, kOy + 9), on = Front(kOx + 20, kOy + 10);
  EXPECT_TRUE(above == 0 || above == 0xFFFFFF || on == 0 || on == 0xFFFFFF) << std::hex << above << " " << on;
}

TEST_F(Selections, ShiftAddsASecondRectangleBehindASeparator) {
  view->SetMouseInteract(1u << miSelect);
  ViewMouse mouse{view};
  mouse.Drag(QPoint(kOx + 10, kOy + 10), {QPoint(kOx + 30, kOy + 30)});
  mouse.modifiers = Qt::ShiftModifier;
  // With shift held, the second rectangle is appended: four points, one separator point, then four
  // more, nine in all.
  mouse.Drag(QPoint(kOx + 100, kOy + 100), {QPoint(kOx + 120, kOy + 110), QPoint(kOx + 140, kOy + 120)});
  TRoradIrView::SelectionPolygon* p = view->GetSelectionPolygon();
  ASSERT_EQ(p->Count(), 9);
  EXPECT_EQ(p->Points[4].X, SelectionSeparator);
  EXPECT_EQ(p->Points[4].Y, SelectionSeparator);
  EXPECT_EQ(p->Points[7].X, 140);
  TIEMask* m = view->SelectionMask();
  EXPECT_TRUE(m->IsPointInside(15, 15));
  EXPECT_TRUE(m->IsPointInside(130, 110));
  // The mask is the union of both rectangles; (60, 60) lies in the gap between them.
  EXPECT_FALSE(m->IsPointInside(60, 60));
}

TEST_F(Selections, RatioClampAndEmptyRectangles) {
  view->SetMouseInteract(1u << miSelect);
  view->SetSelectionAspectRatio(0.5);
  ViewMouse mouse{view};
  mouse.Drag(QPoint(kOx + 5, kOy + 5), {QPoint(kOx + 105, kOy + 20)});
  TRoradIrView::SelectionPolygon* p = view->GetSelectionPolygon();
  // With ratio 0.5 the height follows the width: a drag 100 wide gives 50 high, although the
  // pointer moved only 15 down.
  EXPECT_EQ(p->X2 - p->X1, 100);
  EXPECT_EQ(p->Y2 - p->Y1, 50);

  // A ratio of -1 turns the constraint off, and iesbBitmap makes the Select arguments bitmap
  // coordinates.
  view->SetSelectionAspectRatio(-1);
  view->SelectionBase = iesbBitmap;
  // The right edge of 500 is clamped to 199, the last column of the 200-wide bitmap.
  view->Select(150, 10, 500, 50, 0);
  TIEMask* m = view->SelectionMask();
  EXPECT_EQ(m->X1, 150);
  EXPECT_EQ(m->X2, 199);
  EXPECT_TRUE(m->IsPointInside(199, 20));
  const std::vector<uint8_t> before = MaskBytes();
  const std::vector<TPoint> points = p->Points;
  // A rectangle of zero width leaves both the mask and the polygon exactly as they were.
  view->Select(10, 10, 10, 50, 0);
  EXPECT_EQ(MaskBytes(), before);
  ASSERT_EQ(p->Points.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(p->Points[i].X, points[i].X);
}

TEST_F(Selections, SmallCircleHasFiftyPoints) {
  view->SetMouseInteract(1u << miSelectCircle);
  view->SelectionAlwaysConstrain = true;
  ViewMouse mouse{view};
  // The press sets the centre and the move sets a radius of 3, which yields 50 points starting at
  // angle zero on the right.
  mouse.Press(QPoint(kOx + 50, kOy + 50));
  mouse.Move(QPoint(kOx + 53, kOy + 50));
  EXPECT_EQ(view->GetSelectionPointCount(), 50);
  // The points lie on the circle of radius 3 around (50, 50).
  TRoradIrView::SelectionPolygon* p = view->GetSelectionPolygon();
  EXPECT_EQ(p->Points[0].X, 53);
  EXPECT_EQ(p->Points[0].Y, 50);
  mouse.Release(QPoint(kOx + 53, kOy + 50));
  EXPECT_TRUE(view->SelectionMask()->IsPointInside(50, 50));
  // (45, 50) is 5 pixels from the centre, outside the radius of 3.
  EXPECT_FALSE(view->SelectionMask()->IsPointInside(45, 50));
}

TEST_F(Selections, MagicWandModes) {
  TIEBitmap* b = view->GetImageBitmap();
  b->Allocate(200, 150, ie24RGB);
  // The image is two flat colours that meet at column 80.
  for (int y = 0; y < 150; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int x = 0; x < 200; ++x) {
      row[x * 3] = x < 80 ? 0 : 255;
      row[x * 3 + 1] = 0;
      row[x * 3 + 2] = x < 80 ? 255 : 0;
    }
  }
  view->Update();
  view->SelectionBase = iesbBitmap;
  // Every mode selects columns 0 to 79 over the full height, but only mode 0 also leaves polygon
  // points.
  for (uint8_t mode : {0, 1, 2}) {
    view->Deselect();
    view->MagicWandMode = mode;
    view->MagicWandAt(10, 10, false);
    TIEMask* m = view->SelectionMask();
    EXPECT_TRUE(view->Selected()) << int(mode);
    EXPECT_EQ(m->X1, 0) << int(mode);
    EXPECT_EQ(m->X2, 79) << int(mode);
    EXPECT_EQ(m->Y2, 149) << int(mode);
    EXPECT_EQ(view->GetSelectionPointCount() > 0, mode == 0) << int(mode);
  }
  // A click with the wand tool selects the other colour.
  view->SelectionBase = iesbClientArea;
  view->MagicWandMode = 1;
  view->SetMouseInteract(1u << miSelectMagicWand);
  // The click is in client coordinates and lands on picture column 150, so the wand takes the
  // right-hand colour, columns 80 to 199.
  ViewMouse{view}.Click(QPoint(kOx + 150, kOy + 20));
  EXPECT_EQ(view->SelectionMask()->X1, 80);
  EXPECT_EQ(view->SelectionMask()->X2, 199);
}

TEST_F(Selections, OutlineTimerFollowsDrawingTimeAndStops) {
  view->SelectionBase = iesbBitmap;
  view->Select(10, 10, 60, 40, 0);
  ASSERT_NE(view->SelectionTimer(), nullptr);
  for (uint32_t step : {80u, 10u}) {
    uint32_t calls = 0;
    // Each read of this clock moves it on by step, so drawing seems slower at 80 than at 10, and
    // the slower draw gets the longer interval.
    TRoradIrView::TickCount = [&calls, step] { return step * calls++; };
    view->DrawSelection();
    EXPECT_EQ(view->SelectionTimer()->interval(), step == 80 ? 400 : 210);
  }
  TRoradIrView::TickCount = nullptr;
  EXPECT_TRUE(view->SelectionTimer()->isActive());
  TRoradIrView::SelectionPolygon* p = view->GetSelectionPolygon();
  // Phase counts 0 to 9 and wraps to 0 on the tenth tick.
  p->Phase = 0;
  for (int i = 0; i < 9; ++i) view->SelectionTick();
  EXPECT_EQ(p->Phase, 9);
  view->SelectionTick();
  EXPECT_EQ(p->Phase, 0);
  view->Deselect();
  // With nothing selected, drawing stops the outline timer.
  view->DrawSelection();
  EXPECT_FALSE(view->SelectionTimer()->isActive());
}

TEST_F(Selections, SnapshotsRoundTripAndCarryOverLayers) {
  view->SelectionBase = iesbBitmap;
  view->Select(10, 10, 60, 40, 0);
  // The second call passes 1 instead of 0, and Points[5] is read later, so the stream must hold
  // more than one rectangle.
  view->Select(100, 50, 150, 120, 1);
  TMemoryStream stream;
  view->SaveSelectionToStream(&stream);
  const std::vector<uint8_t> bytes = MaskBytes();
  const std::vector<TPoint> points = view->GetSelectionPolygon()->Points;
  TIEMask* m = view->SelectionMask();
  const int32_t box[4] = {m->X1, m->Y1, m->X2, m->Y2};
  view->Deselect();
  stream.SetPosition(0);
  ASSERT_TRUE(view->LoadSelectionFromStream(&stream, 0));
  m = view->SelectionMask();
  EXPECT_EQ(MaskBytes(), bytes);
  EXPECT_EQ(m->X1, box[0]);
  EXPECT_EQ(m->Y1, box[1]);
  EXPECT_EQ(m->X2, box[2]);
  EXPECT_EQ(m->Y2, box[3]);
  ASSERT_EQ(view->GetSelectionPolygon()->Points.size(), points.size());
  EXPECT_EQ(view->GetSelectionPolygon()->Points[5].X, points[5].X);
  EXPECT_TRUE(view->Selected());

  // A short stream changes nothing.
  TMemoryStream cut;
  // Writing all but the last 10 bytes leaves a truncated stream, which is rejected without
  // restoring any selection.
  cut.Write(stream.Memory(), stream.Size() - 10);
  cut.SetPosition(0);
  view->Deselect();
  EXPECT_FALSE(view->LoadSelectionFromStream(&cut, 0));
  EXPECT_TRUE(view->SelectionMask()->IsEmpty());
  EXPECT_FALSE(view->Selected());

  // Over layer 0 a selection made at PosX 30 lands 20 pixels left at PosX 50.
  view->Layer(0)->PosX = 30;
  // The mask spans 40 to 79; once the layer moves from PosX 30 to 50, the pop shifts it left by
  // 20, so it spans 20 to 59.
  view->Select(40, 10, 80, 50, 0);
  view->PushSelection();
  view->Layer(0)->PosX = 50;
  ASSERT_TRUE(view->PopSelection(true, 2));
  EXPECT_EQ(view->SelectionSnapshotCount(), 0);
  EXPECT_EQ(view->SelectionMask()->X1, 20);
  EXPECT_EQ(view->SelectionMask()->X2, 59);
  EXPECT_EQ(view->SelectionMask()->Y1, 10);
  view->Layer(0)->PosX = 0;
}

TEST_F(Selections, ProcessingSeesTheSelectionAndUndoesIt) {
  TRoradIrProc* proc = view->GetProc();
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, n = 0;
  TIEMask* mask = nullptr;
  const TPoint* polygon = nullptr;
  // With no selection, GetWorkArea returns false and still reports the whole bitmap (ending at 200
  // and 150) and the view's mask.
  EXPECT_FALSE(proc->GetWorkArea(x1, y1, x2, y2, mask, polygon, n));
  EXPECT_EQ(x2, 200);
  EXPECT_EQ(y2, 150);
  EXPECT_EQ(mask, view->SelectionMask());
  view->SelectionBase = iesbBitmap;
  view->Select(10, 10, 60, 40, 0);
  // With a selection the area ends at 60, 40 like the four polygon corners, while the mask's own
  // last row is 39.
  ASSERT_TRUE(proc->GetWorkArea(x1, y1, x2, y2, mask, polygon, n));
  EXPECT_EQ(x1, 10);
  EXPECT_EQ(y1, 10);
  EXPECT_EQ(x2, 60);
  EXPECT_EQ(y2, 40);
  EXPECT_EQ(n, 4);
  ASSERT_NE(polygon, nullptr);
  EXPECT_EQ(polygon[2].X, 60);
  // The selection goes to the undo stack as a snapshot and comes back from it.
  proc->SaveUndo(ieuSelection);
  ASSERT_EQ(proc->UndoCount(), 1);
  view->Deselect();
  proc->Undo();
  EXPECT_TRUE(view->Selected());
  EXPECT_EQ(view->SelectionMask()->X1, 10);
  EXPECT_EQ(view->SelectionMask()->Y2, 39);
}

TEST_F(Selections, FilledAndMarkedOuterOverlays) {
  view->SelectionBase = iesbBitmap;
  view->Select(10, 10, 60, 40, 0);
  view->SetSelectionOptions(view->SelectionOptions() | (1u << iesoFilled));
  view->Paint();
  // Inside the mask the picture shows inverted.
  EXPECT_EQ(Front(kOx + 30, kOy + 25), TColor(RGB(255, 255 - 25, 255 - 30)));
  EXPECT_EQ(Front(kOx + 100, kOy + 100), TColor(RGB(0, 100, 100)));
  view->SetSelectionOptions((view->SelectionOptions() & ~(1u << iesoFilled)) | (1u << iesoMarkOuter));
  view->Paint();
  EXPECT_EQ(Front(kOx + 30, kOy + 25), TColor(RGB(0, 25, 30)));
  // Outside it every other pixel is the grey dot.
  const TColor grey = RGB(97, 97, 97);
  // In mark-outer mode, exactly one of two horizontal neighbours outside the mask is the grey dot.
  EXPECT_TRUE((Front(kOx + 100, kOy + 100) == grey) != (Front(kOx + 101, kOy + 100) == grey));
}

TEST_F(Selections, GripResizeFlipsAndStaysInsideTheBitmap) {
  view->SelectionBase = iesbBitmap;
  view->Select(10, 10, 60, 40, 0);
  // The bottom-right corner (60, 40) is grip 3, the top middle is grip 7, and with the last
  // argument true the corner gives 0.
  EXPECT_EQ(view->SelectionGripAt(kOx + 60, kOy + 40, false), 3);
  EXPECT_EQ(view->SelectionGripAt(kOx + 60, kOy + 40, true), 0);
  EXPECT_EQ(view->SelectionGripAt(kOx + 35, kOy + 10, false), 7);
  // Dragging the top-left corner past the right side flips the rectangle: grip 1 becomes 2.
  EXPECT_EQ(view->ResizeSelectionByGrip(1, kOx + 80, kOy + 20, false), 2);
  TRoradIrView::SelectionPolygon* p = view->GetSelectionPolygon();
  EXPECT_EQ(p->X1, 60);
  EXPECT_EQ(p->X2, 80);
  EXPECT_EQ(p->Y1, 20);
  // The keep-aspect corner pressed far beyond the bitmap's edge comes back with a fitting square.
  view->Select(10, 10, 60, 60, 0);
  // Even with the pointer far outside, the corner stays at 10, 10, and the square keeps equal
  // sides within the 200 x 150 bitmap.
  EXPECT_EQ(view->ResizeSelectionByGrip(3, kOx + 5000, kOy + 5000, true), 3);
  EXPECT_EQ(p->X1, 10);
  EXPECT_EQ(p->Y1, 10);
  EXPECT_LE(p->X2, 200);
  EXPECT_LE(p->Y2, 150);
  EXPECT_EQ(p->X2 - p->X1, p->Y2 - p->Y1);
}

}  // namespace
