// The processing component: undo and redo stacks, the pixel-format check, the operation frame
// with a selection, and the unit's start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/proc/roradirproc.h"

namespace {

// A grey image whose every pixel is `value`.
void FillGray(TIEBitmap* b, int32_t w, int32_t h, uint8_t value) {
  // An ASSERT in a void helper returns only from the helper, and the calling test goes on.
  ASSERT_TRUE(b->Allocate(w, h, ie8g));
  b->Fill(value);
}

// The events a component fires, in order.
struct Recorder {
  // The handlers capture this, so the Recorder must outlive every event the component fires.
  explicit Recorder(TRoradIrProc& proc) {
    proc.OnSaveUndo = [this](TObject*, TIEUndoSource s) { saves.push_back(s); };
    proc.OnFinishWork = [this](TObject*) { ++finishes; };
  }
  std::vector<TIEUndoSource> saves;
  int finishes = 0;
};

}  // namespace

TEST(RoradIrProcUndo, AutoUndoFollowsTheOwnerAndOneEntryIsKept) {
  TComponent owner(nullptr);
  auto* owned = new TRoradIrProc(&owner);
  // A component created with an owner starts with AutoUndo on; one without an owner, below, starts
  // with it off.
  EXPECT_TRUE(owned->AutoUndo);
  FillGray(owned->IEBitmap(), 4, 4, 10);
  owned->Clear();
  owned->ImageResize(6, 5);
  // Two undoable operations ran but only the resize's entry remains.
  EXPECT_EQ(owned->UndoCount(), 1);
  EXPECT_EQ(owned->GetUndoCaption(0), "ImageResize 6,5");
  // The entry holds the image as it was before the resize (the cleared 4 x 4).
  owned->Undo();
  EXPECT_EQ(owned->IEBitmap()->Width(), 4);
  // Pixel value 0 is the cleared state, not the fill 10, because the entry was taken after Clear.
  EXPECT_EQ(owned->IEBitmap()->GetPixel8(0, 0), 0);
  // Undo leaves its entry on the stack.
  EXPECT_EQ(owned->UndoCount(), 1);

  TRoradIrProc free(nullptr);
  EXPECT_FALSE(free.AutoUndo);
  FillGray(free.IEBitmap(), 4, 4, 10);
  free.Clear();
  free.Crop(1, 1, 2, 2);
  // Without AutoUndo, Crop records nothing.
  EXPECT_EQ(free.UndoCount(), 0);
}

TEST(RoradIrProcUndo, LimitThreeKeepsTheLastThreePushes) {
  TRoradIrProc proc(nullptr);
  proc.UndoLimit = 3;
  // Five pushes of 3 x 2 images valued 0, 10, 20, 30 and 40 under limit 3 drop the two oldest.
  for (uint8_t i = 0; i < 5; ++i) {
    FillGray(proc.IEBitmap(), 3, 2, static_cast<uint8_t>(10 * i));
    proc.SaveUndoCaptioned("step " + std::to_string(i), ieuImage);
  }
  ASSERT_EQ(proc.UndoCount(), 3);
  // Caption positions count from the oldest kept entry.
  const char* expected[] = {"step 2", "step 3", "step 4"};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(proc.GetUndoCaption(i), expected[i]);
    EXPECT_EQ(proc.GetUndoSource(i), ieuImage);
  }
  // Positions outside 0 to UndoCount() - 1 give ieuUnknown instead of failing.
  EXPECT_EQ(proc.GetUndoSource(3), ieuUnknown);
  EXPECT_EQ(proc.GetUndoSource(-1), ieuUnknown);
  // Positions count from the newest: 2 is the oldest kept, "step 2".
  proc.UndoAt(2);
  // 20 is the fill of step 2 (10 x 2).
  EXPECT_EQ(proc.IEBitmap()->GetPixel8(0, 0), 20);
  proc.UndoAt(3);  // out of range: nothing
  EXPECT_EQ(proc.IEBitmap()->GetPixel8(0, 0), 20);
  // ClearUndoAt also counts from the newest: position 0 drops step 4, which leaves step 3 at
  // caption position 1.
  proc.ClearUndoAt(0);
  EXPECT_EQ(proc.UndoCount(), 2);
  EXPECT_EQ(proc.GetUndoCaption(1), "step 3");
  proc.ClearAllUndo();
  EXPECT_EQ(proc.UndoCount(), 0);
}

TEST(RoradIrProcUndo, LimitZeroOrBelowSavesNothingAndFiresNothing) {
  // A zero limit and a negative limit both turn saving off.
  for (int32_t limit : {0, -2}) {
    TComponent owner(nullptr);
    TRoradIrProc proc(&owner);
    Recorder events(proc);
    proc.UndoLimit = limit;
    FillGray(proc.IEBitmap(), 4, 4, 10);
    proc.SetBackground(0x404040);
    proc.Clear();
    EXPECT_EQ(proc.IEBitmap()->GetPixel8(2, 2), 0x40) << limit;  // the operation ran
    EXPECT_EQ(proc.UndoCount(), 0) << limit;
    EXPECT_TRUE(events.saves.empty()) << limit;
    // The finish event still fires once for the operation.
    EXPECT_EQ(events.finishes, 1) << limit;
  }
}

TEST(RoradIrProcUndo, SourcesWithoutASnapshotStillFireTheEvent) {
  TRoradIrProc proc(nullptr);
  Recorder events(proc);
  FillGray(proc.IEBitmap(), 1, 5, 7);
  // A 1 x 5 image is below the 2 x 2 minimum, so this fires the event but pushes nothing.
  proc.SaveUndo(ieuImage);
  EXPECT_EQ(proc.UndoCount(), 0);
  FillGray(proc.IEBitmap(), 5, 5, 7);
  // Selections, objects and layers belong to views; with none attached nothing is pushed.
  for (TIEUndoSource s : {ieuSelection, ieuObject, ieuLayer, ieuFullLayer, ieuObjectsAndLayers}) proc.SaveUndo(s);
  EXPECT_EQ(proc.UndoCount(), 0);
  const std::vector<TIEUndoSource> fired = {ieuImage, ieuSelection, ieuObject, ieuLayer, ieuFullLayer,
                                            ieuObjectsAndLayers};
  // Each source fired OnSaveUndo once, in call order, although no entry was pushed.
  EXPECT_EQ(events.saves, fired);
  // The captioned form needs an image of 2 x 2 or more before anything happens.
  FillGray(proc.IEBitmap(), 1, 5, 7);
  // Unlike SaveUndo, the captioned form fires no event for an image below 2 x 2.
  proc.SaveUndoCaptioned("x", ieuImage);
  EXPECT_EQ(events.saves.size(), fired.size());
  // No work bitmap: SaveUndo(ieuImage) ends before the event.
  proc.AttachBitmap(nullptr);
  proc.SaveUndo(ieuImage);
  EXPECT_EQ(events.saves.size(), fired.size());
}

TEST(RoradIrProcUndo, UndoWithRedoThenRedoRestoresTheStateBeforeTheUndo) {
  TRoradIrProc proc(nullptr);
  auto picture = pelutest::MakeRandomImage(ie24RGB, 7, 5, 3);
  proc.IEBitmap()->AssignBitmap(picture.get());
  proc.IEBitmap()->GetAlphaChannel()->Fill(90);
  // The snapshot includes the alpha channel filled with 90.
  proc.SaveUndoCaptioned("before", ieuImage);
  const std::vector<uint8_t> before = pelutest::PixelBytes(*proc.IEBitmap());
  proc.IEBitmap()->Fill(0x0000FF);
  proc.IEBitmap()->RemoveAlphaChannel(false, 0);
  const std::vector<uint8_t> after = pelutest::PixelBytes(*proc.IEBitmap());

  // Undo(true) saves the current state as a redo entry before restoring.
  proc.Undo(true);
  EXPECT_EQ(pelutest::PixelBytes(*proc.IEBitmap()), before);
  ASSERT_TRUE(proc.IEBitmap()->HasAlphaChannel());
  EXPECT_EQ(proc.IEBitmap()->GetAlpha(3, 3), 90);
  EXPECT_EQ(proc.UndoCount(), 1);  // the entry stays
  EXPECT_EQ(proc.RedoCount(), 1);

  proc.Redo();
  EXPECT_EQ(pelutest::PixelBytes(*proc.IEBitmap()), after);
  EXPECT_FALSE(proc.IEBitmap()->HasAlphaChannel());
  // Redo also leaves its entry in place.
  EXPECT_EQ(proc.RedoCount(), 1);
  proc.DiscardRedo();
  EXPECT_EQ(proc.RedoCount(), 0);
  proc.Redo();  // empty: nothing
  EXPECT_EQ(pelutest::PixelBytes(*proc.IEBitmap()), after);

  // Without the redo step nothing is pushed there.
  proc.Undo(false);
  // Undo(false) restores without pushing a redo entry.
  EXPECT_EQ(proc.RedoCount(), 0);
  EXPECT_EQ(pelutest::PixelBytes(*proc.IEBitmap()), before);
}

// Open descriptors of this process whose file lies in `folder` (deleted ones included).
int OpenFilesIn(const std::string& folder) {
  int count = 0;
  // Listing /proc/self/fd ties this count to Linux.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    // rfind with position 0 tests for a prefix; a deleted file's link target still starts with its
    // path, so it is counted too.
    if (!error && target.rfind(folder, 0) == 0) ++count;
  }
  return count;
}

TEST(RoradIrProcUndo, ImageSnapshotsLiveInTemporaryFiles) {
  pelutest::TempDir dir;
  // Snapshot files go into the test's own folder, so the counts see only the component's files.
  TempFolderOverride = dir.path().string();
  {
    TRoradIrProc proc(nullptr);
    proc.UndoLimit = 2;
    FillGray(proc.IEBitmap(), 3, 3, 5);
    // The baseline is taken before any push, so open descriptors left from earlier do not count.
    const int before = OpenFilesIn(dir.path().string());
    proc.SaveUndo(ieuImage);
    proc.SaveRedo(ieuImage);
    // Each image snapshot, the undo one and the redo one, holds one open file.
    EXPECT_EQ(OpenFilesIn(dir.path().string()), before + 2);
    proc.ClearAllRedo();
    EXPECT_EQ(OpenFilesIn(dir.path().string()), before + 1);
  }
  // Destroying the component at the end of the block closes every file it had in the folder.
  EXPECT_EQ(OpenFilesIn(dir.path().string()), 0);
  // Clearing the override lets later tests use the default temporary folder.
  TempFolderOverride.clear();
}

TEST(RoradIrProcFrame, CheckPixelFormatWalksPreferencesThenTheFallback) {
  struct Case {
    TIEPixelFormat from;
    TIEPixelFormatSet allowed;
    bool autoConvert;
    bool result;
    TIEPixelFormat to;
  };
  const Case cases[] = {
      {ie8g, {}, true, true, ie8g},
      {ie8g, {ie8g, ie1g}, true, true, ie8g},
      {ie8g, {ie24RGB}, true, true, ie24RGB},        // third preference
      {ie8g, {ie1g}, true, true, ie1g},              // no preference matches: the fallback walk
      {ie32f, {ie8g, ie24RGB}, true, true, ie8g},    // ie8g comes before ie24RGB in the list
      {ie24RGB, {ieRGB48, ie32RGB}, true, true, ieRGB48},  // the list, not the highest format
      {ie1g, {ie8p, ie32RGB}, true, true, ie32RGB},  // fallback from ie32RGB down
      {ie8g, {ie24RGB}, false, false, ie8g},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh component, so no conversion carries over from an earlier case.
    TRoradIrProc proc(nullptr);
    ASSERT_TRUE(proc.IEBitmap()->Allocate(6, 4, c.from));
    // With AutoConvertFormat off, a disallowed format makes the check fail and leaves the bitmap
    // untouched, as the last case shows.
    proc.AutoConvertFormat = c.autoConvert;
    // An empty set accepts the current format as it is.
    EXPECT_EQ(proc.CheckPixelFormat(c.allowed), c.result) << int(c.from) << " " << c.allowed.Bits();
    EXPECT_EQ(proc.IEBitmap()->PixelFormat(), c.to) << int(c.from) << " " << c.allowed.Bits();
  }
  TRoradIrProc none(nullptr);
  none.AttachBitmap(nullptr);
  // With no work bitmap, PrepareBitmap fails even for the empty set.
  EXPECT_FALSE(none.PrepareBitmap({}));
}

namespace {

// A component whose view has a selection: an 8-bit mask over part of the image.
class SelectingProc : public TRoradIrProc {
 public:
  SelectingProc() : TRoradIrProc(nullptr) {}
  // The base fills in its defaults first, then the mask is always reported. An empty mask returns
  // false; otherwise the inclusive mask bounds become an exclusive right and bottom: X1 2 and X2 4
  // give x1 2 and x2 5.
  bool GetWorkArea(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, TIEMask*& m, const TPoint*& polygon,
                   int32_t& count) override {
    TRoradIrProc::GetWorkArea(x1, y1, x2, y2, m, polygon, count);
    m = &mask;
    if (mask.IsEmpty()) return false;
    x1 = mask.X1;
    y1 = mask.Y1;
    x2 = mask.X2 + 1;
    y2 = mask.Y2 + 1;
    return true;
  }
  TIEMask mask;
};

}  // namespace

TEST(RoradIrProcFrame, ImageOperationWorksOnTheSelectionBoxAndWritesBackWhatIsSelected) {
  SelectingProc proc;
  ASSERT_TRUE(proc.IEBitmap()->Allocate(8, 6, ie24RGB));
  proc.IEBitmap()->Fill(0x000000);
  proc.mask.AllocateBits(8, 6, 8);
  proc.mask.SetPixel(2, 1, 255);
  proc.mask.SetPixel(4, 3, 128);  // box (2, 1)-(4, 3); (3, 2) is in the box but not selected
  // SyncRect runs after the pixels are set, so the bounds read by GetWorkArea cover both selected
  // pixels.
  proc.mask.SyncRect();

  TIEBitmap* bitmap = nullptr;
  TIEMask* mask = nullptr;
  int32_t x1, y1, x2, y2;
  // With a selection, the operation gets a separate 3 x 3 bitmap of the box, and its coordinates
  // are relative to that bitmap.
  ASSERT_TRUE(proc.BeginImageOperation({ie24RGB}, "Paint", bitmap, x1, y1, x2, y2, mask));
  ASSERT_NE(bitmap, proc.IEBitmap());
  EXPECT_EQ(mask, &proc.mask);
  EXPECT_EQ(bitmap->Width(), 3);
  EXPECT_EQ(bitmap->Height(), 3);
  EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{0, 0, 3, 3}));
  bitmap->Fill(0xC8C8C8);
  bitmap->GetAlphaChannel()->Fill(100);
  // The work alpha checked below takes this not-full flag from the operation bitmap.
  bitmap->GetAlphaChannel()->SetFull(false);
  proc.EndImageOperation(bitmap, mask);

  TIEBitmap* work = proc.IEBitmap();
  // 8-bit masks blend: d + floor((s - d) x m / 256).
  EXPECT_EQ(work->GetPixel24(2, 1), (TIEColorTriple{199, 199, 199}));
  // For mask 128: floor(200 x 128 / 256) = 100.
  EXPECT_EQ(work->GetPixel24(4, 3), (TIEColorTriple{100, 100, 100}));
  EXPECT_EQ(work->GetPixel24(3, 2), (TIEColorTriple{0, 0, 0}));
  EXPECT_EQ(work->GetPixel24(0, 0), (TIEColorTriple{0, 0, 0}));
  ASSERT_TRUE(work->HasAlphaChannel());
  EXPECT_FALSE(work->GetAlphaChannel()->Full());
  // For mask 255: 255 + floor((100 - 255) x 255 / 256) = 255 - 155 = 100.
  EXPECT_EQ(work->GetAlpha(2, 1), 100);
  // The floor rounds toward minus infinity: 255 + floor(-155 x 128 / 256) = 255 + floor(-77.5) =
  // 255 - 78.
  EXPECT_EQ(work->GetAlpha(4, 3), 255 - 78);
  EXPECT_EQ(work->GetAlpha(3, 2), 255);  // not selected: as it was

  // Without a selection the work bitmap itself is processed over the whole image.
  proc.mask.Clear();
  ASSERT_TRUE(proc.BeginImageOperation({}, "Paint", bitmap, x1, y1, x2, y2, mask));
  // With no selection, the work bitmap itself is handed out and the coordinates span the whole 8 x
  // 6.
  EXPECT_EQ(bitmap, work);
  EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{0, 0, 8, 6}));
  proc.EndImageOperation(bitmap, mask);
}

TEST(RoradIrProcUnit, StartUpRegistersTheRawClipboardFormat) {
  // Registered clipboard formats get ids of 0xC000 or more.
  EXPECT_GE(RoradIrRawClipboardFormat, 0xC000u);
  // Registering the same name again returns the same id, which shows start-up already registered
  // it.
  EXPECT_EQ(RegisterClipboardFormatName("roradir raw format"), RoradIrRawClipboardFormat);
  const uint32_t other = RegisterClipboardFormatName("PELU TEST FORMAT");
  EXPECT_NE(other, RoradIrRawClipboardFormat);
  // A second registration of a new name is stable as well.
  EXPECT_EQ(RegisterClipboardFormatName("PELU TEST FORMAT"), other);
}

TEST(RoradIrProcUnit, DialogParamsResetValuesAndPreviewCache) {
  TRoradIrProc proc(nullptr);
  TIPDialogParams& p = proc.IPDialogParams();
  // All four choices start at -1.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(p.Choice(i), -1);
  // The kernel starts as a 3 x 3 grid with only the centre set to 1.
  EXPECT_EQ((std::vector<int32_t>(std::begin(p.Kernel), std::end(p.Kernel))),
            (std::vector<int32_t>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(p.Colors[1], (TIEColorTriple{255, 255, 255}));
  EXPECT_EQ(p.Area[3], 150);
  EXPECT_EQ(p.Frame[1], 1);
  EXPECT_DOUBLE_EQ(p.Gamma, 1.7);
  EXPECT_EQ(p.Levels[2], 10);
  EXPECT_DOUBLE_EQ(p.Scale, 1.0);
  EXPECT_EQ(p.Counts[1], 4);
  EXPECT_TRUE(p.Enabled);
  p.PreviewStream.Write("abc", 3);
  p.SetChoice(2, 5);
  EXPECT_EQ(p.Choice(2), 5);
  // SetChoice empties the preview stream written just before it.
  EXPECT_EQ(p.PreviewStream.Size(), 0);
  EXPECT_TRUE(proc.PreviewsParams.Contains(prppShowResetButton));
  EXPECT_TRUE(proc.PreviewsParams.Contains(prppHardReset));
  TFont font;
  font.SetName("Serif");
  proc.SetPreviewFont(font);
  EXPECT_EQ(proc.PreviewFont().Name(), "Serif");
}
