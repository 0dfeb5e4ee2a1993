// Change notification of coordinates and colours: who hears of which write, and how often.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "glstage/Source/Base/GLColor.h"
#include "glstage/Source/Base/GLCoordinates.h"

namespace {

// Used to check that writes to or from NaN are not reported as changes.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A value object that records what it hears (as a material's face properties own a colour).
class TRecordingObject : public TGLUpdateAbleObject {
 public:
  using TGLUpdateAbleObject::TGLUpdateAbleObject;
  // Every sender in arrival order, so tests can count both how often and from whom an owner heard.
  std::vector<TObject*> heard;
  void NotifyChange(TObject* sender) override {
    heard.push_back(sender);
    // Passing on to the base class lets the change continue up to this object's own owner, as the
    // face-properties test shows.
    TGLUpdateAbleObject::NotifyChange(sender);
  }
};

class TRecordingComponent : public TGLUpdateAbleComponent {
 public:
  using TGLUpdateAbleComponent::TGLUpdateAbleComponent;
  std::vector<TObject*> heard;
  void NotifyChange(TObject* sender) override {
    heard.push_back(sender);
    TGLUpdateAbleComponent::NotifyChange(sender);
  }
};

// As a scene object owns its position.
class TCoordinateOwner : public TGLCoordinatesUpdateAbleComponent {
 public:
  using TGLCoordinatesUpdateAbleComponent::TGLCoordinatesUpdateAbleComponent;
  std::vector<TGLCustomCoordinates*> changed;
  int notified = 0;
  // Records only; unlike NotifyChange, it does not call the base class.
  void CoordinateChanged(TGLCustomCoordinates* sender) override { changed.push_back(sender); }
  void NotifyChange(TObject* sender) override {
    ++notified;
    TGLCoordinatesUpdateAbleComponent::NotifyChange(sender);
  }
};

// An owner with no notification methods of its own, used to check a value whose owner takes no
// notes.
class TPlainOwner : public TPersistent {};

TEST(ColorNotificationTest, ComponentsNotifyOnlyOnARealChange) {
  TRecordingComponent owner(nullptr);
  TGLColor color(&owner);
  EXPECT_TRUE(VectorEquals(color.Color(), TVector{0, 0, 0, 1}));
  int events = 0;
  color.ChangedEvent = [&](TObject* sender) {
    EXPECT_EQ(sender, &color);
    ++events;
  };
  // One row per setter call, applied in order to the same colour, so each row starts from the
  // values the rows above left.
  const struct {
    const char* what;
    void (TGLColor::*set)(float);
    float value;
    bool notifies;
  } cases[] = {
      {"red unchanged", &TGLColor::SetRed, 0, false},
      {"alpha unchanged", &TGLColor::SetAlpha, 1, false},
      {"red changed", &TGLColor::SetRed, 0.5f, true},
      {"green -0 against 0", &TGLColor::SetGreen, -0.0f, false},
      {"blue to NaN", &TGLColor::SetBlue, kNaN, false},
      {"blue from NaN", &TGLColor::SetBlue, 0.25f, false},
      {"blue changed", &TGLColor::SetBlue, 0.75f, true},
      {"alpha changed", &TGLColor::SetAlpha, 0, true},
  };
  // By the table, a setter notifies only when the value differs: -0 against 0, and steps both to
  // and from NaN, count as no change.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = owner.heard.size();
    const int eventsBefore = events;
    (color.*c.set)(c.value);
    // An updatable component owner hears twice: as a notifiable owner and as an updatable one.
    EXPECT_EQ(owner.heard.size() - before, c.notifies ? 2u : 0u);
    // The change event fires once per real change, with the colour as sender.
    EXPECT_EQ(events - eventsBefore, c.notifies ? 1 : 0);
  }
  // The value is stored whether or not anyone is told.
  EXPECT_EQ(color.Blue(), 0.75f);
  // Green holds -0 from the row that did not notify.
  EXPECT_TRUE(std::signbit(color.Green()));

  owner.heard.clear();
  color.SetColor(color.Color());  // the whole colour always notifies
  EXPECT_EQ(owner.heard.size(), 2u);
  TGLColor other(nullptr, TVector{0.1f, 0.2f, 0.3f, 0.4f});
  // Assign adds two more notes, the same count as a single changed setter.
  color.Assign(&other);
  EXPECT_EQ(owner.heard.size(), 4u);
  EXPECT_EQ(color.Alpha(), 0.4f);
  color.Assign(&other);  // also when nothing changes
  EXPECT_EQ(owner.heard.size(), 6u);
  EXPECT_EQ(owner.heard[5], &color);
}

TEST(ColorNotificationTest, WithoutAnOwnerNothingFires) {
  int events = 0;
  // The third argument is the change event; with a null owner it never fires.
  TGLColor color(nullptr, TVector{1, 1, 1, 1}, [&](TObject*) { ++events; });
  color.SetRed(0);
  color.SetColor(TVector{0, 0, 0, 0});
  TGLColor other(nullptr);
  color.Assign(&other);
  EXPECT_EQ(events, 0);
  // Assigning a colour built with only an owner gives opaque black (0, 0, 0, 1).
  EXPECT_TRUE(VectorEquals(color.Color(), TVector{0, 0, 0, 1}));

  // An owner that takes no notes still lets the event fire.
  TPlainOwner plain;
  TGLColor owned(&plain, TVector{0, 0, 0, 1}, [&](TObject*) { ++events; });
  owned.SetGreen(1);
  EXPECT_EQ(events, 1);
}

TEST(ColorNotificationTest, AnUpdatableObjectOwnerHearsTwiceAndPassesItOn) {
  TRecordingComponent sceneObject(nullptr);
  TRecordingObject faceProperties(&sceneObject);
  TGLColor diffuse(&faceProperties);
  diffuse.SetRed(1);
  ASSERT_EQ(faceProperties.heard.size(), 2u);
  EXPECT_EQ(faceProperties.heard[0], &diffuse);
  EXPECT_EQ(faceProperties.heard[1], &diffuse);
  // Each time the face properties tell their own owner.
  ASSERT_EQ(sceneObject.heard.size(), 2u);
  EXPECT_EQ(sceneObject.heard[0], &faceProperties);
}

TEST(ColorNotificationTest, ComponentsPassChangesToUpdatableOwners) {
  TRecordingComponent scene(nullptr);
  auto* child = new TRecordingComponent(&scene);  // owned and freed by the scene
  TGLColor color(child);
  color.SetBlue(1);
  ASSERT_EQ(child->heard.size(), 2u);  // as notifiable owner and as updatable component
  ASSERT_EQ(scene.heard.size(), 2u);
  // The scene hears from the child, not from the colour: each level names itself when passing a
  // change on.
  EXPECT_EQ(scene.heard[0], child);
  TGLComponent plainParent(nullptr);
  auto* lonely = new TRecordingComponent(&plainParent);
  // Calls NotifyChange directly: the one note is lonely's own record, since its plain TGLComponent
  // owner is not passed the change.
  lonely->NotifyChange(lonely);  // no updatable owner: nothing further
  EXPECT_EQ(lonely->heard.size(), 1u);
}

TEST(CoordinatesTest, KindRulesAndAssertions) {
  TPlainOwner owner;
  TGLCoordinates point(&owner, TVector{0, 0, 0, 1}, ckPoint);
  // Worked kind rules: a point forces W to 1, a 2D point zeroes Z and W, a vector forces W to 0; X
  // and Y always stay.
  point.SetCoordinates(TVector{1, 2, 3, 5});
  EXPECT_TRUE(point.Equals(TVector{1, 2, 3, 1}));
  TGLCoordinates2 flat(&owner, TVector{0, 0, 0, 0}, ckPoint2D);
  flat.SetCoordinates(TVector{1, 2, 3, 5});
  EXPECT_TRUE(flat.Equals(TVector{1, 2, 0, 0}));
  TGLCoordinates4 direction(&owner, TVector{0, 0, 1, 0}, ckVector);
  direction.SetCoordinates(TVector{1, 2, 3, 5});
  EXPECT_TRUE(direction.Equals(TVector{1, 2, 3, 0}));

  // The three-argument SetVector on a point throws EAssertionFailed with a message pointing to
  // SetPoint, and the reverse holds for SetPoint on a vector.
  try {
    point.SetVector(1, 2, 3);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "If you are getting assertions here, consider using the SetPoint procedure");
  }
  try {
    direction.SetPoint(1, 2, 3);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "If you are getting assertions here, consider using the SetVector procedure");
  }
  // The four-argument SetVector also throws on a point but is accepted on a vector, which then
  // keeps W = 4 as given.
  EXPECT_THROW(point.SetVector(1, 2, 3, 4), EAssertionFailed);
  direction.SetVector(1, 2, 3, 4);
  EXPECT_TRUE(direction.Equals(TVector{1, 2, 3, 4}));
  point.SetPoint(3, 4, 12);
  // sqrt(3² + 4² + 12²) = sqrt(169) = 13, exact in float.
  EXPECT_EQ(point.VectorLength(), 13);
  point.Normalize();
  // Normalize leaves W at 0 and Z at 12/13, the length-one direction.
  EXPECT_EQ(point.W(), 0);
  EXPECT_FLOAT_EQ(point.Z(), 12.0f / 13);
  // SetDirectVector stores all four components as given, skipping the point rule that would set W
  // to 1.
  point.SetDirectVector(TVector{9, 9, 9, 9});
  EXPECT_TRUE(point.Equals(TVector{9, 9, 9, 9}));
  EXPECT_FALSE(point.Equals(TVector{9, 9, 9, -9}));
  EXPECT_EQ(point.AsAddress()[3], 9);
}

TEST(CoordinatesTest, EveryWriteNotifiesAndAssignDoesNot) {
  TCoordinateOwner owner(nullptr);
  TGLCoordinates position(&owner, TVector{0, 0, 0, 1}, ckPoint);
  int events = 0;
  position.ChangedEvent = [&](TObject*) { ++events; };
  position.SetX(0);  // unchanged, still told
  position.SetY(1);
  position.SetZ(position.Z());
  position.SetW(1);
  position.SetPoint(1, 2, 3);
  position.Normalize();
  // Six writes give six reports, unchanged values included: SetX, SetZ and SetW above leave their
  // values as they were.
  ASSERT_EQ(owner.changed.size(), 6u);
  EXPECT_EQ(owner.changed[0], &position);
  // An owner that takes coordinate changes hears only of those.
  EXPECT_EQ(owner.notified, 0);
  EXPECT_EQ(events, 0);

  TGLCoordinates other(nullptr, TVector{5, 6, 7, 1}, ckPoint);
  // Assign copies the values without reporting, and so does Initialize below.
  position.Assign(&other);
  EXPECT_EQ(owner.changed.size(), 6u);
  EXPECT_TRUE(position.Equals(TVector{5, 6, 7, 1}));
  position.Initialize(TVector{0, 0, 0, 1});
  EXPECT_EQ(owner.changed.size(), 6u);
  TGLColor color(nullptr);
  EXPECT_THROW(position.Assign(&color), EConvertError);

  // Other owners hear of it as of any value object, and the event fires.
  TRecordingComponent plainOwner(nullptr);
  TGLCoordinates3 scale(&plainOwner, TVector{1, 1, 1, 0}, ckVector);
  scale.ChangedEvent = [&](TObject*) { ++events; };
  // Here the component owner hears once per write, not twice as with a colour, and SetX(1) on an X
  // that is already 1 still counts.
  scale.SetX(1);
  EXPECT_EQ(plainOwner.heard.size(), 1u);
  EXPECT_EQ(events, 1);
  TGLCoordinates3 orphan(nullptr, TVector{1, 1, 1, 0}, ckVector);
  orphan.ChangedEvent = [&](TObject*) { ++events; };
  orphan.SetY(3);
  // No owner: the event stays silent, so the count stays at 1.
  EXPECT_EQ(events, 1);
}

TEST(CoordinatesTest, StoredPropertyHoldsTheSixteenBytes) {
  TGLCoordinates c(nullptr, TVector{1, 2, 3, 4}, ckVector);
  EXPECT_TRUE(c.CoordinatesStored());
  TMemoryStream stream;
  c.WriteCoordinates(&stream);
  EXPECT_EQ(stream.Size(), 16);
  TRecordingComponent owner(nullptr);
  TGLCoordinates back(&owner);
  stream.SetPosition(0);
  back.ReadCoordinates(&stream);
  EXPECT_TRUE(back.Equals(TVector{1, 2, 3, 4}));
  // Reading the stored bytes back does not notify the owner.
  EXPECT_TRUE(owner.heard.empty());
  // The three class names resolve through GetClass, so they can be found by name.
  EXPECT_EQ(GetClass("TGLCoordinates3"), &TGLCoordinates3::StaticClass());
  EXPECT_NE(GetClass("TGLCoordinates2"), nullptr);
  EXPECT_NE(GetClass("TGLCoordinates4"), nullptr);
}

TEST(ColorConversionTest, WindowsColourValues) {
  // The lowest byte of a Windows colour is red and the highest of the three is blue; the optional
  // second argument becomes alpha, which defaults to 1.
  EXPECT_TRUE(VectorEquals(ConvertWinColor(0x0000FF, 0.5f), TVector{1, 0, 0, 0.5f}));
  EXPECT_TRUE(VectorEquals(ConvertWinColor(0xFF0000), TVector{0, 0, 1, 1}));
  const TVector grey = ConvertWinColor(0x808080);
  // Exact equality: the channel is 128 times the long double reciprocal of 255, rounded once to
  // float.
  EXPECT_EQ(grey.X, static_cast<float>(128 * (1.0L / 255)));
  // A system colour goes through the fixed table.
  const TColor windowColour = static_cast<TColor>(0xFF000005);
  // A system value converts the same as the result ColorToRGB gives for it.
  EXPECT_TRUE(VectorEquals(ConvertWinColor(windowColour), ConvertWinColor(ColorToRGB(windowColour))));
  const auto& table = GLSystemColors();
  // Each of the 25 table entries equals the conversion of its system value, with indices 1 and 13
  // checked through -11 and -13, and all of them are opaque.
  for (int i = 0; i < 25; ++i) {
    const TColor value = i == 1 ? -11 : i == 13 ? -13 : static_cast<TColor>(0xFF000000u + static_cast<uint32_t>(i));
    EXPECT_TRUE(VectorEquals(table[static_cast<size_t>(i)], ConvertWinColor(value))) << i;
    EXPECT_EQ(table[static_cast<size_t>(i)].W, 1) << i;
  }
  // -11 and -13 lie beyond the system table: black.
  EXPECT_TRUE(VectorEquals(table[1], TVector{0, 0, 0, 1}));
}

}  // namespace
