// The I/O component's acquisition and print-preview companions: their start values, the WIA
// event dispatch and progress, the DirectShow binding to the attached view, and the TWAIN log
// written when a component goes away.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <regex>
#include <sstream>

#include "TestSupport.h"
#include "iesrc/io/ieds.h"
#include "iesrc/io/ietwain.h"
#include "iesrc/io/iewia.h"
#include "iesrc/io/roradirio.h"

namespace {

// A view that records nothing but exists: the component binds to it.
class LinkView : public TIEViewLink {
 public:
  TComponent* LinkComponent() override { return nullptr; }
  // Hands back a fixed handle of 1 and ignores the callback, so the component can attach without
  // anything being called back; DetachComponent accepts any handle.
  int32_t AttachComponent(std::function<void(TObject*, bool)>) override { return 1; }
  void DetachComponent(int32_t) override {}
  TBitmap* GetVCLBitmap() override { return nullptr; }
  // Hands out the view's own member bitmap, so callers get a real, empty image rather than null.
  TIEBitmap* GetImageBitmap() override { return &image; }
  TColor Background() override { return 0; }
  void SetBackground(TColor) override {}
  void Update() override {}
  void ImageChanged() override {}
  // Both axes report 96, so anything that scales by the view's resolution sees a plain, equal
  // value.
  int32_t DpiX() override { return 96; }
  int32_t DpiY() override { return 96; }
  bool IsImageView() override { return true; }
  void SetDpiSuspended(int32_t, int32_t) override {}
  TIEBitmap image;
};

// A connected graph's event interface, recording whom it was told to notify.
class RecordingMediaEvent : public IIEMediaEventEx {
 public:
  // Each call is appended in order, so a test can count how often the graph was re-pointed and at
  // which view and message.
  void SetNotifyWindow(TIEViewLink* window, uint32_t message) override {
    calls.push_back({window, message});
  }
  std::vector<std::pair<TIEViewLink*, uint32_t>> calls;
};

// A graph's control interface whose state is fixed at construction and whose Stop calls are
// counted in an integer owned by the test.
class RecordingMediaControl : public IIEMediaControl {
 public:
  // `stops` must outlive this object: Stop writes through the pointer.
  explicit RecordingMediaControl(int32_t state, int* stops) : state_(state), stops_(stops) {}
  int32_t GetState(int32_t timeoutMs) override {
    // Every state query is expected to use a 100 ms timeout, so a different wait fails the test
    // where GetState is called.
    EXPECT_EQ(timeoutMs, 100);
    return state_;
  }
  void Stop() override { ++*stops_; }

 private:
  int32_t state_;
  int* stops_;
};

// One default to check: a label for failure messages, a getter that turns the property into a
// double, and the value it must have.
struct DefaultRow {
  const char* name;
  std::function<double(TRoradIrIO&)> value;
  double expected;
};

// Turns a flag into 1 or 0 so flags and numbers share one EXPECT_DOUBLE_EQ check.
double B(bool v) { return v ? 1 : 0; }

// Built once on first use and reused by every test that checks defaults.
const std::vector<DefaultRow>& DefaultRows() {
  static const std::vector<DefaultRow> rows = {
      {"print MarginLeft", [](TRoradIrIO& io) { return io.PrintPreviewParams()->MarginLeft; }, 1.0},
      {"print MarginTop", [](TRoradIrIO& io) { return io.PrintPreviewParams()->MarginTop; }, 1.0},
      {"print MarginRight", [](TRoradIrIO& io) { return io.PrintPreviewParams()->MarginRight; }, 1.0},
      {"print MarginBottom", [](TRoradIrIO& io) { return io.PrintPreviewParams()->MarginBottom; }, 1.0},
      {"print Position", [](TRoradIrIO& io) { return double(io.PrintPreviewParams()->Position); }, 4},
      {"print Size", [](TRoradIrIO& io) { return double(io.PrintPreviewParams()->Size); }, 1},
      {"print PrintWidth", [](TRoradIrIO& io) { return io.PrintPreviewParams()->PrintWidth; }, -1.0},
      {"print PrintHeight", [](TRoradIrIO& io) { return io.PrintPreviewParams()->PrintHeight; }, -1.0},
      {"print Gamma", [](TRoradIrIO& io) { return io.PrintPreviewParams()->Gamma; }, 1.0},
      {"twain Gamma", [](TRoradIrIO& io) { return io.TWainParams()->Gamma; }, 2.2},
      {"twain PhysicalWidth", [](TRoradIrIO& io) { return io.TWainParams()->PhysicalWidth; }, -1.0},
      {"twain PhysicalHeight", [](TRoradIrIO& io) { return io.TWainParams()->PhysicalHeight; }, -1.0},
      {"twain SelectedSourceIndex", [](TRoradIrIO& io) { return double(io.TWainParams()->SelectedSourceIndex); }, -2},
      {"twain DeliverToOwner", [](TRoradIrIO& io) { return B(io.TWainParams()->DeliverToOwner); }, 1},
      {"twain FillOwnerParams", [](TRoradIrIO& io) { return B(io.TWainParams()->FillOwnerParams); }, 1},
      {"twain ProgressToOwner", [](TRoradIrIO& io) { return B(io.TWainParams()->ProgressToOwner); }, 1},
      {"twain lists and texts empty",
       [](TRoradIrIO& io) {
         TIETWainParams& t = *io.TWainParams();
         int32_t items = 0;
         // Sums the item counts of all eleven lists; with the sizes added below, the row yields 0
         // only when every list, the capability vector, the stream and every text are empty, since
         // none can be negative.
         for (TIEList* l : std::initializer_list<TIEList*>{
                  &t.XResolution, &t.YResolution, &t.XScaling, &t.YScaling, &t.PixelType,
                  &t.BitDepth, &t.Contrast, &t.Brightness, &t.Threshold, &t.Rotation,
                  &t.Orientation}) {
           items += l->Count();
         }
         const size_t texts = t.AppManufacturer.size() + t.AppProductFamily.size() +
                              t.AppProductName.size() + t.AppVersionInfo.size() +
                              t.SelectedSourceName.size();
         return double(items + t.Capabilities.size() + t.CapabilityStream.Size() + texts);
       },
       0},
      {"wia TakePicture", [](TRoradIrIO& io) { return B(io.GetWIA()->TakePicture); }, 1},
      {"wia DeleteTakenPicture", [](TRoradIrIO& io) { return B(io.GetWIA()->DeleteTakenPicture); }, 0},
      {"wia SaveTransferAs length", [](TRoradIrIO& io) { return double(io.GetWIA()->SaveTransferAs.size()); }, 0},
      {"wia TransferFormat", [](TRoradIrIO& io) { return double(io.GetWIA()->TransferFormat); }, 0},
      {"wia CurrentIndex", [](TRoradIrIO& io) { return double(io.GetWIA()->CurrentIndex); }, 0},
      {"wia LastEventKind", [](TRoradIrIO& io) { return double(io.GetWIA()->LastEventKind); }, 0},
      {"wia no manager, no devices",
       [](TRoradIrIO& io) {
         TIEWia* w = io.GetWIA();
         // Each pointer test adds 1 when set, so 0 means no manager, no device entries and no root
         // item at once.
         return double((w->DevMgr() != nullptr) + w->Devices().size() + (w->RootItem() != nullptr));
       },
       0},
      {"ds AcceptNextFrame", [](TRoradIrIO& io) { return B(io.GetDirectShow()->AcceptNextFrame); }, 1},
      {"ds EnableSampleGrabber", [](TRoradIrIO& io) { return B(io.GetDirectShow()->EnableSampleGrabber); }, 0},
      {"ds RenderVideo", [](TRoradIrIO& io) { return B(io.GetDirectShow()->RenderVideo); }, 0},
      {"ds RenderAudio", [](TRoradIrIO& io) { return B(io.GetDirectShow()->RenderAudio); }, 0},
      {"ds ClockErrorTolerance", [](TRoradIrIO& io) { return double(io.GetDirectShow()->ClockErrorTolerance); }, -1},
      {"ds IsConnected", [](TRoradIrIO& io) { return B(io.GetDirectShow()->IsConnected()); }, 0},
      {"ds GetState", [](TRoradIrIO& io) { return double(io.GetDirectShow()->GetState()); }, 0},
      {"ds lists empty",
       [](TRoradIrIO& io) {
         TIEDirectShow& d = *io.GetDirectShow();
         return double(d.VideoInputs.Count() + d.AudioInputs.Count() + d.VideoCodecs.Count() +
                       d.AudioCodecs.Count() + d.VideoInputSources.Count() +
                       d.VideoFormats().size() + d.FileInput.size() + d.FileOutput.size());
       },
       0},
      {"ds interfaces empty",
       [](TRoradIrIO& io) {
         TIEDirectShow& d = *io.GetDirectShow();
         // Any one set interface makes the OR true and the row 1, so a single leftover pointer
         // fails it.
         return double(d.Graph || d.Builder || d.MediaControl || d.MediaSeeking || d.MediaEvent ||
                       d.SampleGrabber || d.SampleGrabberFilter || d.NullRenderer ||
                       d.StreamConfig || d.VideoCompression || d.Crossbar || d.CrossbarFilter ||
                       d.Tuner || d.TunerFilter || d.AnalogVideoDecoder || d.FrameStep ||
                       d.DvdControl || d.DvdInfo || d.VMRFilter || d.VMRFilterConfig ||
                       d.VMRWindowlessControl || d.ReferenceClock);
       },
       0},
  };
  return rows;
}

// Runs every row against `io`; `when` tags the message, e.g. "fresh" or "after SetDefaults", so a
// failure shows which phase broke.
void ExpectDefaults(TRoradIrIO& io, const char* when) {
  for (const DefaultRow& row : DefaultRows()) {
    EXPECT_DOUBLE_EQ(row.value(io), row.expected) << row.name << " " << when;
  }
}

TEST(IOAcquire, CompanionsStartWithTheirDefaultsAndTWainSetDefaultsRestoresThem) {
  TRoradIrIO io(nullptr);
  ASSERT_NE(io.TWainParams(), nullptr);
  ASSERT_NE(io.PrintPreviewParams(), nullptr);
  // The TWAIN parameters belong to the component that made them.
  EXPECT_EQ(io.TWainParams()->Owner(), &io);
  ExpectDefaults(io, "fresh");

  // Each field a row checks is moved off its default here, so SetDefaults has to reset every one
  // for the second check to pass.
  TIETWainParams& t = *io.TWainParams();
  const double value = 3.5;
  for (TIEDoubleList* l : {&t.XResolution, &t.YResolution, &t.XScaling, &t.YScaling, &t.Contrast,
                           &t.Brightness, &t.Threshold, &t.Rotation}) {
    // AddItem takes a pointer to the value; 3.5 is simply different from any default.
    l->AddItem(&value);
  }
  const int32_t item = 7;
  for (TIEIntegerList* l : {&t.PixelType, &t.BitDepth, &t.Orientation}) l->AddItem(&item);
  t.Capabilities.push_back({1, 2, 3});
  // Writes four bytes, so the stream's Size would be 4 if SetDefaults left it alone.
  t.CapabilityStream.WriteBuffer(&item, sizeof item);
  t.Gamma = 1.8;
  t.PhysicalWidth = 8.5;
  t.PhysicalHeight = 11;
  t.SelectedSourceIndex = 3;
  // The chained assignment turns all three owner flags off, the opposite of their default of 1.
  t.DeliverToOwner = t.FillOwnerParams = t.ProgressToOwner = false;
  t.AppManufacturer = "m";
  t.AppProductFamily = "f";
  t.AppProductName = "p";
  t.AppVersionInfo = "v";
  t.SelectedSourceName = "s";
  t.SetDefaults();
  ExpectDefaults(io, "after SetDefaults");
}

TEST(IOAcquire, NameTablesHoldEveryNameInOrder) {
  const std::vector<std::string> subtypes = {
      "CLPL", "YUYV", "IYUV", "YVU9", "Y411", "Y41P", "YUY2", "YVYU", "UYVY",
      "Y211", "YV12", "CLJR", "IF09", "CPLA", "MJPG", "TVMJ", "WAKE", "CFCC",
      "IJPG", "Plum", "DVCS", "DVSD", "MDVF", "RGB1", "RGB4", "RGB8", "RGB565",
      "RGB555", "RGB24", "RGB32", "ARGB1555", "ARGB4444", "ARGB32", "AYUV", "AI44", "IA44"};
  const std::vector<std::string> standards = {
      "None", "NTSC_M", "NTSC_M_J", "NTSC_433", "PAL_B", "PAL_D", "PAL_H",
      "PAL_I", "PAL_M", "PAL_N", "PAL_60", "SECAM_B", "SECAM_D", "SECAM_G",
      "SECAM_H", "SECAM_K", "SECAM_K1", "SECAM_L", "SECAM_L1", "PAL_N_COMBO"};
  // The sizes are asserted first so the index loop below never reads past either table.
  ASSERT_EQ(IEVideoSubtypeNames.size(), subtypes.size());
  for (size_t i = 0; i < subtypes.size(); ++i) EXPECT_EQ(IEVideoSubtypeNames[i], subtypes[i]) << i;
  ASSERT_EQ(IEAnalogVideoStandardNames.size(), standards.size());
  for (size_t i = 0; i < standards.size(); ++i) {
    EXPECT_EQ(IEAnalogVideoStandardNames[i], standards[i]) << i;
  }
}

TEST(IOAcquire, GetWIAMakesOneObjectWhoseProgressReachesOnProgressUntilAborting) {
  // Held by unique_ptr so the component can be destroyed mid-test with reset.
  auto io = std::make_unique<TRoradIrIO>(nullptr);
  std::vector<std::pair<TObject*, int32_t>> progress;
  io->OnProgress = [&](TObject* sender, int32_t per) { progress.push_back({sender, per}); };
  TIEWia* wia = io->GetWIA();
  ASSERT_NE(wia, nullptr);
  // A second call returns the same object rather than making a new one.
  EXPECT_EQ(io->GetWIA(), wia);
  EXPECT_EQ(wia->Owner(), io.get());
  ASSERT_TRUE(wia->OnProgress);
  // Progress reaches the component's OnProgress with the component, not the WIA object, as sender;
  // the true result means carry on.
  EXPECT_TRUE(wia->OnProgress(40));
  io->SetAborting(true);
  // While aborting the handler is still called (the 60 is recorded) but the result is false,
  // telling the transfer to stop.
  EXPECT_FALSE(wia->OnProgress(60));
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0], std::make_pair(static_cast<TObject*>(io.get()), 40));
  EXPECT_EQ(progress[1], std::make_pair(static_cast<TObject*>(io.get()), 60));
  io->OnProgress = nullptr;
  // With no handler the result depends on the abort byte alone: false while it is set, true once
  // it is cleared.
  EXPECT_FALSE(io->WIAProgress(70));
  io->SetAborting(false);
  EXPECT_TRUE(io->WIAProgress(70));
  // Freed with the component, together with the other companions (checked by the sanitizers).
  io->GetDirectShow();
  io->SetCaptureDirectShow(std::make_unique<TIEDirectShow>());
  io.reset();
}

TEST(IOAcquire, WiaEventsGiveTheirKindAndOneEventCall) {
  TRoradIrIO io(nullptr);
  TIEWia* wia = io.GetWIA();
  std::vector<TObject*> senders;
  wia->OnEvent = [&](TObject* sender) { senders.push_back(sender); };
  // The callback forwards to the WIA object given here.
  TWiaEventCallBack callback(wia);
  struct Case {
    TIEGUID guid;
    uint8_t kind;
  };
  // The event identifiers as written in their text form.
  const Case cases[] = {
      {{0xC9859B91, 0x4AB2, 0x4CD6, {0xA1, 0xFC, 0x58, 0x2E, 0xEC, 0x55, 0xE5, 0x85}}, 1},
      {{0x4C8F4EF5, 0xE14F, 0x11D2, {0xB3, 0x26, 0x00, 0xC0, 0x4F, 0x68, 0xCE, 0x61}}, 2},
      {{0x1D22A559, 0xE14F, 0x11D2, {0xB3, 0x26, 0x00, 0xC0, 0x4F, 0x68, 0xCE, 0x61}}, 3},
  };
  uint32_t eventType = 0;
  for (const Case& c : cases) {
    senders.clear();
    // Cleared before each case so the check below shows this event set the kind.
    wia->LastEventKind = 0;
    // The callback returns 0 for every event, known or not.
    EXPECT_EQ(callback.ImageEventCallback(c.guid, "", "dev", "", 0, "", &eventType, 0), 0);
    EXPECT_EQ(wia->LastEventKind, c.kind);
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0], wia);
  }
  // Another event (the manager's own class id) and a callback without its object: no call.
  senders.clear();
  // 9 is a marker: it survives only if neither the unknown event nor the callback without an
  // object touches the kind.
  wia->LastEventKind = 9;
  EXPECT_EQ(callback.ImageEventCallback(CLSID_WiaDevMgr, "", "", "", 0, "", &eventType, 0), 0);
  // A callback with no WIA object must neither crash nor call anyone.
  TWiaEventCallBack orphan(nullptr);
  EXPECT_EQ(orphan.ImageEventCallback(cases[0].guid, "", "", "", 0, "", &eventType, 0), 0);
  EXPECT_TRUE(senders.empty());
  EXPECT_EQ(wia->LastEventKind, 9);
  // No event method: the kind is still kept.
  wia->OnEvent = nullptr;
  // With OnEvent cleared the third identifier still records kind 3.
  EXPECT_EQ(callback.ImageEventCallback(cases[2].guid, "", "", "", 0, "", &eventType, 0), 0);
  EXPECT_EQ(wia->LastEventKind, 3);
}

TEST(IOAcquire, DirectShowIsBoundToTheAttachedViewOnceWithItsTwoMessages) {
  TRoradIrIO io(nullptr);
  TIEDirectShow* ds = io.GetDirectShow();
  EXPECT_EQ(io.GetDirectShow(), ds);
  // Without an attached view, binding leaves the notify window empty.
  EXPECT_EQ(ds->NotifyWindow(), nullptr);
  io.SetDirectShowNotifyWindow();
  EXPECT_EQ(ds->NotifyWindow(), nullptr);

  // A connected graph shows whether the object was bound again.
  auto events = std::make_shared<RecordingMediaEvent>();
  // Setting Graph and MediaEvent makes the object count as connected, so each real binding shows
  // up as a SetNotifyWindow call.
  ds->Graph = std::make_shared<IIEGraphBuilder>();
  ds->MediaEvent = events;
  LinkView view;
  io.SetAttachedRoradIr(&view);
  io.SetDirectShowNotifyWindow();
  EXPECT_EQ(ds->NotifyWindow(), &view);
  // The new-frame message and the event message are fixed; only the event message is passed to the
  // graph, as checked below.
  EXPECT_EQ(ds->NewFrameMessage(), 8025u);
  EXPECT_EQ(ds->EventMessage(), 8026u);
  // Binding again to the same view makes no second graph call: the count stays at 1.
  io.SetDirectShowNotifyWindow();
  ASSERT_EQ(events->calls.size(), 1u);
  EXPECT_EQ(events->calls[0], std::make_pair(static_cast<TIEViewLink*>(&view), 8026u));

  // Attaching a different view rebinds, giving the graph a second call.
  LinkView other;
  io.SetAttachedRoradIr(&other);
  io.SetDirectShowNotifyWindow();
  EXPECT_EQ(ds->NotifyWindow(), &other);
  EXPECT_EQ(events->calls.size(), 2u);
  // Detached because `view` is destroyed before `io`, which was declared first.
  io.SetAttachedRoradIr(nullptr);
}

TEST(IOAcquire, DirectShowMadeWithAViewAttachedIsBoundAtOnce) {
  TRoradIrIO io(nullptr);
  LinkView view;
  io.SetAttachedRoradIr(&view);
  // Made after a view is attached, the object is bound as it is created, with no
  // SetDirectShowNotifyWindow call.
  TIEDirectShow* ds = io.GetDirectShow();
  EXPECT_EQ(ds->NotifyWindow(), &view);
  EXPECT_EQ(ds->NewFrameMessage(), 8025u);
  EXPECT_EQ(ds->EventMessage(), 8026u);
  // Not connected: the renderer calls leave everything as it was.
  int32_t width = -5, height = -6;
  ds->GetNativeVideoSize(width, height);
  EXPECT_EQ(width, -5);
  EXPECT_EQ(height, -6);
  // Neither call may fail or change state while no graph is connected.
  ds->SetVideoPosition(Rect(0, 0, 4, 4), Rect(0, 0, 8, 8));
  ds->RepaintVideo(&view, nullptr);
  EXPECT_TRUE(ds->AcceptNextFrame);
  io.SetAttachedRoradIr(nullptr);
}

TEST(IOAcquire, DisconnectStopsOnlyARunningGraphAndReleasesEverything) {
  // Only a non-zero state counts as running, so Disconnect calls Stop for 1 and 2 but not for 0.
  for (int32_t state : {0, 1, 2}) {
    int stops = 0;
    TIEDirectShow ds;
    ds.Graph = std::make_shared<IIEGraphBuilder>();
    ds.MediaControl = std::make_shared<RecordingMediaControl>(state, &stops);
    EXPECT_TRUE(ds.IsConnected());
    EXPECT_EQ(ds.GetState(), state);
    ds.Disconnect();
    EXPECT_EQ(stops, state == 0 ? 0 : 1) << state;
    EXPECT_FALSE(ds.IsConnected());
    // Disconnect drops the control interface, after which the state reads 0.
    EXPECT_EQ(ds.MediaControl, nullptr);
    EXPECT_EQ(ds.GetState(), 0);
  }
  // The capture object is disconnected before it is freed.
  int stops = 0;
  TRoradIrIO io(nullptr);
  auto capture = std::make_unique<TIEDirectShow>();
  capture->Graph = std::make_shared<IIEGraphBuilder>();
  capture->MediaControl = std::make_shared<RecordingMediaControl>(2, &stops);
  io.SetCaptureDirectShow(std::move(capture));
  // Freeing disconnects first, so the running capture graph (state 2) is stopped exactly once
  // before the object goes.
  io.FreeCaptureDirectShow();
  EXPECT_EQ(io.CaptureDirectShow(), nullptr);
  EXPECT_EQ(stops, 1);
  // Freeing again with nothing held is a no-op.
  io.FreeCaptureDirectShow();
}

// ---------------------------------------------------------------------------------------------
// The TWAIN log

class TWainLogTest : public ::testing::Test {
 protected:
  // The log name is shared by all tests, so it is cleared so later components write no log.
  void TearDown() override { TWainLogFile.clear(); }

  // Reads in binary mode; getline removes each '\n', so lines compare without it.
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // "YYYY-MM-DD HH:MM:SS : message", stamped between `before` and `after` (local time).
  static void ExpectLine(const std::string& line, const std::string& message, std::time_t before,
                         std::time_t after) {
    // Group 1 is the stamp, group 2 the message after " : ".
    static const std::regex shape(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) : (.*)$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    EXPECT_EQ(m[2].str(), message);
    std::tm tm{};
    std::istringstream stamp(m[1].str());
    stamp >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
    ASSERT_FALSE(stamp.fail()) << line;
    // -1 lets mktime work out daylight saving, since the stamp is local time.
    tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    // The stamp has whole seconds, so one second of slack on each side keeps a line written during
    // the test in range.
    EXPECT_GE(when, before - 1);
    EXPECT_LE(when, after + 1);
  }

  // A fresh folder per test; its files are checked for existence and content.
  pelutest::TempDir dir_;
};

TEST_F(TWainLogTest, DestroyingAComponentAppendsTheUnloadLines) {
  const std::string path = dir_.file("twain.log");
  {
    // A line already in the file proves the log is appended to, not overwritten.
    std::ofstream(path, std::ios::binary) << "earlier line\n";
  }
  TWainLogFile = path;
  const std::time_t before = std::time(nullptr);
  { TRoradIrIO io(nullptr); }
  const std::time_t after = std::time(nullptr);
  const std::vector<std::string> lines = Lines(path);
  // Exactly the earlier line plus the two lines a destroyed component writes.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier line");
  ExpectLine(lines[1], "IETW_UnloadSourceManager", before, after);
  ExpectLine(lines[2], "  IETW_UnloadSourceManager : Unload OK", before, after);
}

TEST_F(TWainLogTest, ShutdownLogsTheProxyWindowAndAKeptManager) {
  const std::string path = dir_.file("twain.log");
  TWainLogFile = path;
  const std::time_t before = std::time(nullptr);
  // Made without an owner, the parameters do not deliver to one.
  TIETWainParams params(nullptr);
  EXPECT_FALSE(params.DeliverToOwner);
  // A proxy window makes the shutdown log its destruction first.
  params.ProxyWindow = std::make_unique<TObject>();
  TIETWainShared kept;
  // Keeping the library gives the "not Unloaded" line instead of "Unload OK".
  kept.KeepLibrary = true;
  IETW_Shutdown(kept, params);
  EXPECT_EQ(params.ProxyWindow, nullptr);
  TIETWainShared unloaded;
  // With state 0 and the proxy window already gone, this second shutdown writes nothing, so the
  // file holds only the first call's four lines.
  unloaded.State = 0;
  IETW_Shutdown(unloaded, params);
  const std::time_t after = std::time(nullptr);
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), 4u);
  ExpectLine(lines[0], "DestroyProxyWindow", before, after);
  ExpectLine(lines[1], "  DestroyProxyWindow : destroyed", before, after);
  ExpectLine(lines[2], "IETW_UnloadSourceManager", before, after);
  ExpectLine(lines[3], "  IETW_UnloadSourceManager not Unloaded, for future uses", before, after);
}

TEST_F(TWainLogTest, NoLogNameWritesNothingAndAnUnwritableLogRaisesNothing) {
  { TRoradIrIO io(nullptr); }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
  // A file in a folder that does not exist cannot be opened; the error must not escape the
  // destructor.
  TWainLogFile = dir_.file("missing/folder/twain.log");
  EXPECT_NO_THROW({ TRoradIrIO io(nullptr); });
  // A folder path cannot be opened as a file either.
  TWainLogFile = dir_.path().string();  // a folder, not a file
  EXPECT_NO_THROW({ TRoradIrIO io(nullptr); });
  // Neither failed attempt left a file or folder behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

}  // namespace
