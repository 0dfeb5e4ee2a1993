// Which tool of the vector view decides a press when several are set.
#include <gtest/gtest.h>

#include "tests/iesrc/views/VectEditFixture.h"

namespace {

// For each set of tools, drags from (20, 20) through (40, 30) to (60, 50) on an empty view and
// checks which single object the drag leaves, or that it leaves none, so each case pins the tool
// of its set that decides the press. The interaction is cancelled after every drag, and all
// objects are removed before the next case.
TEST_F(VectEdit, TheFirstToolOfThePrecedenceDecides) {
  struct Case {
    TVectTools tools;
    uint8_t kind;  // of the object the drag leaves, vokNone: none
  };
  const Case cases[] = {
      {{vtLabelLine, vtRuler, vtBox}, vokLabelLine},
      {{vtRuler, vtBox, vtLine}, vokLine},
      {{vtRuler, vtBox}, vokRuler},
      {{vtBox, vtEllipse}, vokBox},
      {{vtEllipse, vtPicture}, vokEllipse},
      {{vtPicture, vtText}, vokPicture},
      {{vtText, vtMemo}, vokText},
      {{vtMemo, vtDragLength}, vokMemo},
      {{vtDragLength, vtAngle, vtSelect}, vokNone},
      {{vtAngle, vtPolyline}, vokAngle},
      {{vtPolyline, vtEditPolyline, vtSelect}, vokPolyline},
      {{vtEditPolyline, vtSelect}, vokNone},
      {{vtSelect, vtArea, vtPerimeter}, vokNone},
  };
  view->EditNewText = false;
  for (const Case& c : cases) {
    view->RemoveAllObjects();
    view->SetVectTools(c.tools);
    mouse.Drag(V(20, 20), {V(40, 30), V(60, 50)});
    view->CancelInteraction();
    if (c.kind == vokNone) {
      // The tool bits are streamed with each check so that a failure names its case.
      EXPECT_EQ(view->ObjectsCount(), 0) << c.tools.Bits();
      continue;
    }
    ASSERT_EQ(view->ObjectsCount(), 1) << c.tools.Bits();
    EXPECT_EQ(Obj(0).Kind, c.kind) << c.tools.Bits();
  }
}

TEST_F(VectEdit, NewRulersTakeTheTemplateUnit) {
  view->SetMUnit(ieuCENTIMETERS);
  Tools({vtRuler});
  mouse.Drag(V(20, 20), {V(80, 20)});
  ASSERT_EQ(view->ObjectsCount(), 1);
  EXPECT_EQ(Obj(0).RulerUnit, ieuCENTIMETERS);
  EXPECT_EQ((TRect{Obj(0).X1, Obj(0).Y1, Obj(0).X2, Obj(0).Y2}), (TRect{20, 20, 80, 20}));
}

}  // namespace
