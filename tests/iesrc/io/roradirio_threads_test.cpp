// Worker threads of the I/O component: every member queued with a borrowed target returns at
// once and then gives what the synchronous call gives; workers run one at a time in call order;
// WaitThreads; notices to an attached view as posted events in their order; events without a
// view on the GUI thread; a component destroyed with notices still queued.
#include <QtCore/QCoreApplication>
#include <QtCore/QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../codecs/CodecCorpus.h"
#include "TestSupport.h"
#include "UrlServers.h"
#include "GateStream.h"
#include "iesrc/io/roradirio.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// The picture's size, depth and row bytes without the rows' padding.
Bytes Pixels(TIEBitmap& bitmap) {
  // Starts with width, height and bit count, each cut to its low byte, then appends every row. Two
  // bitmaps with different row strides still compare equal when their pictures match.
  Bytes all = {static_cast<uint8_t>(bitmap.Width()), static_cast<uint8_t>(bitmap.Height()),
               static_cast<uint8_t>(bitmap.GetBitCount())};
  // Only the bytes that hold pixels are taken, leaving out the row padding: a 13-pixel row at 1
  // bit gives (13 + 7) / 8 = 2 bytes, and at 24 bits it gives 39.
  const int32_t len = (bitmap.Width() * bitmap.GetBitCount() + 7) / 8;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap.GetScanLine(y));
    all.insert(all.end(), row, row + len);
  }
  return all;
}

// Copies the stream's whole content from its memory, whatever the current position.
Bytes StreamBytes(TMemoryStream& stream) {
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  return Bytes(p, p + stream.Size());
}

// The rewind after the write makes a load read from the first byte rather than from the end.
std::unique_ptr<TMemoryStream> MemoryOf(const Bytes& bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}


// What one call works on: its own output file and streams.
struct Context {
  // Base path of this call's output file; each member appends ".png" itself.
  std::string out;
  TMemoryStream outStream;
  // A fresh input stream for each call, so the synchronous run's read position cannot affect the
  // queued run.
  std::unique_ptr<TMemoryStream> in;
  // The bytes handed to LoadFromBuffer; that member zeroes them as soon as the call returns.
  Bytes buffer;
};

// `save` means the target is first loaded with a_ and the outputs are compared. `counting` means
// the call returns a count: positive when synchronous, -1 when queued.
struct Member {
  const char* name;
  bool save;
  bool counting;
  std::function<int32_t(TRoradIrIO&, Context&)> run;
};

class Workers : public ::testing::Test {
 protected:
  // Copies the PNG into the suite's own directory so that the URL servers can serve it as
  // /file/a.png. One directory and one set of servers are shared by every test in the suite.
  static void SetUpTestSuite() {
    ASSERT_FALSE(pelutest::CorpusEntries("png").empty());
    root_ = new pelutest::TempDir;
    std::filesystem::copy_file(pelutest::CorpusFile("pil_dpi72.png"), root_->file("a.png"));
    servers_ = new pelutest::UrlServers(root_->path().string());
  }
  // The servers are deleted before the directory they serve from.
  static void TearDownTestSuite() {
    delete servers_;
    delete root_;
  }
  // Each test's io_ writes into the borrowed target_; this is the setup in which AsyncMode takes
  // effect.
  void SetUp() override {
    ASSERT_TRUE(servers_->Running());
    a_ = root_->file("a.png");
    b_ = pelutest::CorpusFile("pil_rgb.png");
    tiff_ = pelutest::CorpusFile("tiff_tiffcp_none.tif");
    io_.SetTargetBitmap(&target_);
  }
  // Holds the queue: a save into a gate that only opens when asked.
  void HoldQueue(GateStream& gate) {
    // Call this after SetAsyncMode(true). The save waits inside the gate, so every later call
    // queues behind it until the gate is opened.
    io_.SaveToStreamBMP(&gate);
  }

  static pelutest::TempDir* root_;
  static pelutest::UrlServers* servers_;
  pelutest::TempDir dir_;
  std::string a_, b_, tiff_;
  TIEBitmap target_;
  TRoradIrIO io_{nullptr};
};
pelutest::TempDir* Workers::root_ = nullptr;
pelutest::UrlServers* Workers::servers_ = nullptr;

// For each member: a synchronous run, then the same call queued behind a held gate. It must return
// at once, change nothing, and after WaitThreads match the synchronous result.
TEST_F(Workers, EveryMemberReturnsAtOnceAndThenEqualsTheSynchronousCall) {
  // The video that LoadFrameFromAVI reads frame 1 from; it is opened on both components before
  // each member runs.
  const std::string avi = std::string(PELU_TEST_DATA_DIR) + "/iesrc/avi/raw25.avi";
  const std::string url = servers_->Http("/file/a.png");
  const Member members[] = {
      {"LoadFromFile", false, false, [&](TRoradIrIO& io, Context&) { io.LoadFromFile(a_); return 0; }},
      {"LoadFromFile (address)", false, false, [&](TRoradIrIO& io, Context&) { io.LoadFromFile(url); return 0; }},
      {"LoadFromURL", false, false, [&](TRoradIrIO& io, Context&) { io.LoadFromURL(url); return 0; }},
      {"LoadFromFilePNG", false, false, [&](TRoradIrIO& io, Context&) { io.LoadFromFilePNG(a_); return 0; }},
      {"LoadFromStreamPNG", false, false, [&](TRoradIrIO& io, Context& c) { io.LoadFromStreamPNG(c.in.get()); return 0; }},
      {"LoadFromFileFormat", false, false, [&](TRoradIrIO& io, Context&) { io.LoadFromFileFormat(a_, fiPNG); return 0; }},
      {"LoadFromFileAuto", false, false, [&](TRoradIrIO& io, Context&) { io.LoadFromFileAuto(a_); return 0; }},
      {"LoadFromStream", false, false, [&](TRoradIrIO& io, Context& c) { io.LoadFromStream(c.in.get()); return 0; }},
      {"LoadFromStreamFormat", false, false, [&](TRoradIrIO& io, Context& c) { io.LoadFromStreamFormat(c.in.get(), fiPNG); return 0; }},
      {"LoadFromBuffer", false, false, [&](TRoradIrIO& io, Context& c) {
         io.LoadFromBuffer(c.buffer.data(), static_cast<int64_t>(c.buffer.size()), fiUnknown);
         // The caller's buffer may change as soon as the call returns.
         std::fill(c.buffer.begin(), c.buffer.end(), 0);
         return 0;
       }},
      {"LoadFromFileTIFF", false, true, [&](TRoradIrIO& io, Context&) { return io.LoadFromFileTIFF(tiff_); }},
      {"LoadFromStreamTIFF", false, true, [&](TRoradIrIO& io, Context&) {
         // The stream is static so that it outlives the lambda and the queued worker can still
         // read it after the call returns. Each run replaces it, and the synchronous run is
         // already finished by the time the async run replaces it.
         static std::unique_ptr<TMemoryStream> tiff;
         tiff = MemoryOf(pelutest::ReadBytes(tiff_));
         return io.LoadFromStreamTIFF(tiff.get());
       }},
      {"LoadFrameFromAVI", false, false, [&](TRoradIrIO& io, Context&) { io.LoadFrameFromAVI(1); return 0; }},
      {"SaveToFile", true, false, [&](TRoradIrIO& io, Context& c) { io.SaveToFile(c.out + ".png"); return 0; }},
      {"SaveToFilePNG", true, false, [&](TRoradIrIO& io, Context& c) { io.SaveToFilePNG(c.out + ".png"); return 0; }},
      {"SaveToFileBMP", true, false, [&](TRoradIrIO& io, Context& c) { io.SaveToFileBMP(c.out + ".png"); return 0; }},
      {"SaveToStreamPNG", true, false, [&](TRoradIrIO& io, Context& c) { io.SaveToStreamPNG(&c.outStream); return 0; }},
      {"SaveToStreamFormat", true, false, [&](TRoradIrIO& io, Context& c) { io.SaveToStreamFormat(&c.outStream, fiTGA); return 0; }},
  };
  const Bytes aBytes = pelutest::ReadBytes(a_);
  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    // The synchronous reference: an owned target ignores AsyncMode.
    TRoradIrIO sync(nullptr);
    sync.SetAsyncMode(true);
    io_.SetAsyncMode(false);
    for (TRoradIrIO* io : {&sync, &io_}) {
      // Loading members start from b_, so the "nothing ran yet" check can see the difference from
      // the picture they load. Saving members start from a_.
      io->LoadFromFile(m.save ? a_ : b_);
      ASSERT_FALSE(io->Aborting());
      io->OpenAVIFile(avi);
    }
    Context syncContext{dir_.file(std::string("sync_") + m.name), {}, MemoryOf(aBytes), aBytes};
    const int32_t syncResult = m.run(sync, syncContext);
    ASSERT_FALSE(sync.Busy());
    ASSERT_FALSE(sync.Aborting());

    // The snapshot is taken after async mode is on but before the gate holds the queue and the
    // member is called.
    io_.SetAsyncMode(true);
    const Bytes before = Pixels(target_);
    GateStream gate;
    HoldQueue(gate);
    Context context{dir_.file(std::string("async_") + m.name), {}, MemoryOf(aBytes), aBytes};
    const int32_t result = m.run(io_, context);
    // A queued counting member cannot know its count yet and returns -1.
    EXPECT_EQ(result, m.counting ? -1 : 0);
    EXPECT_TRUE(io_.Busy());
    // The test thread itself is not one of the workers.
    EXPECT_FALSE(io_.IsInsideAsyncThreads());
    EXPECT_EQ(Pixels(target_), before) << "nothing ran yet";
    EXPECT_FALSE(std::filesystem::exists(context.out + ".png"));
    gate.Open();
    // Runs the held save first and then the member, and returns when both have finished.
    io_.WaitThreads(false);
    EXPECT_FALSE(io_.Busy());
    EXPECT_FALSE(io_.Aborting());
    if (m.counting) EXPECT_GT(syncResult, 0);
    EXPECT_EQ(Pixels(target_), Pixels(*sync.IEBitmap()));
    EXPECT_EQ(io_.Params().FileType, sync.Params().FileType);
    EXPECT_EQ(io_.Params().Width, sync.Params().Width);
    EXPECT_EQ(io_.Params().DpiX(), sync.Params().DpiX());
    if (m.save) {
      // SaveToFileBMP also writes to a ".png" name; both runs use the same name, so the byte
      // comparison still holds.
      EXPECT_EQ(pelutest::ReadBytes(context.out + ".png"), pelutest::ReadBytes(syncContext.out + ".png"));
      EXPECT_EQ(StreamBytes(context.outStream), StreamBytes(syncContext.outStream));
    }
    io_.CloseAVIFile();
    // Delivers the events posted during this round before the next member runs.
    QCoreApplication::processEvents();
  }
}

// With no borrowed target, async mode is ignored: right after the call the component is idle and
// already knows the file type.
TEST_F(Workers, AnOwnedTargetIgnoresAsyncMode) {
  TRoradIrIO owned(nullptr);
  owned.SetAsyncMode(true);
  owned.LoadFromFile(a_);
  EXPECT_FALSE(owned.Busy());
  EXPECT_FALSE(owned.Aborting());
  EXPECT_EQ(owned.Params().FileType, fiPNG);
}

// The worker fails on a missing file. It leaves Aborting set and no worker pending.
TEST_F(Workers, ARaisingMemberLeavesAbortingAndTheList) {
  io_.SetAsyncMode(true);
  io_.LoadFromFile(dir_.file("missing.png"));
  io_.WaitThreads(false);
  EXPECT_TRUE(io_.Aborting());
  EXPECT_FALSE(io_.Busy());
}

TEST_F(Workers, WaitThreadsWithAbort) {
  // Even with no worker running, WaitThreads(true) sets Aborting.
  io_.WaitThreads(true);
  EXPECT_TRUE(io_.Aborting()) << "idle: set and returned";

  io_.SetAsyncMode(true);
  // The stall address is expected to keep the download running for the whole 300 ms sleep.
  io_.LoadFromURL(servers_->Http("/stall/a.png"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(io_.Busy());
  const auto start = std::chrono::steady_clock::now();
  io_.WaitThreads(true);
  // The 10-second bound checks that the aborted download ends early.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the download sees the abort byte";
  EXPECT_FALSE(io_.Busy());
  EXPECT_TRUE(io_.Aborting());
}

TEST_F(Workers, QueuedLoadsRunInCallOrder) {
  io_.SetAsyncMode(true);
  auto first = MemoryOf(pelutest::ReadBytes(a_));
  auto second = MemoryOf(pelutest::ReadBytes(b_));
  GateStream hold;
  // Both loads queue behind the held save, so they run in the order they were called.
  HoldQueue(hold);
  io_.LoadFromStream(first.get());
  io_.LoadFromStream(second.get());
  hold.Open();
  io_.WaitThreads(false);
  TRoradIrIO sync(nullptr);
  sync.LoadFromFile(b_);
  EXPECT_EQ(Pixels(target_), Pixels(*sync.IEBitmap())) << "the later call's picture";
  // The earlier load read its stream to the end, so it ran even though its picture was replaced.
  EXPECT_EQ(first->Position(), first->Size()) << "the earlier one ran too";
}

TEST_F(Workers, ASecondWorkerWaitsForTheFirst) {
  // Loaded before async mode is on, so both saves have a picture to write.
  io_.LoadFromFile(a_);
  io_.SetAsyncMode(true);
  GateStream first, second;
  io_.SaveToStreamBMP(&first);
  io_.SaveToStreamBMP(&second);
  // Gives the first worker time to reach its gate while the second waits behind it.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(first.Entered());
  EXPECT_FALSE(second.Entered()) << "it would write the same target at the same time";
  first.Open();
  second.Open();
  io_.WaitThreads(false);
  EXPECT_TRUE(second.Entered());
}

// A view in a parent window: notices arrive as posted events, in order, on the GUI thread.
class RecordingView : public QObject, public TIEViewLink {
 public:
  // One received notice: its code and its value.
  struct Notice {
    int32_t code, value;
  };
  TComponent* LinkComponent() override { return nullptr; }
  int32_t AttachComponent(std::function<void(TObject*, bool)>) override { return 1; }
  void DetachComponent(int32_t) override {}
  TBitmap* GetVCLBitmap() override { return nullptr; }
  TIEBitmap* GetImageBitmap() override { return &bitmap; }
  TColor Background() override { return 0; }
  void SetBackground(TColor) override {}
  void Update() override { ++updates; }
  // Records the thread each image change arrives on, for comparison with the GUI thread.
  void ImageChanged() override { changedOn.push_back(std::this_thread::get_id()); }
  int32_t DpiX() override { return 96; }
  int32_t DpiY() override { return 96; }
  bool IsImageView() override { return true; }
  void SetDpiSuspended(int32_t, int32_t) override {}
  // Reporting a parent makes the component post notices to this view rather than calling handlers
  // directly.
  bool HasParent() override { return true; }
  // The event is queued on this object and delivered only when the GUI thread processes events.
  void PostNotice(int32_t code, int32_t value) override {
    QCoreApplication::postEvent(this, new TIENoticeEvent(code, value));
  }
  // Notice events are recorded in arrival order; every other event goes to QObject.
  bool event(QEvent* e) override {
    if (e->type() != TIENoticeEvent::NoticeType()) return QObject::event(e);
    const auto* notice = static_cast<TIENoticeEvent*>(e);
    notices.push_back({notice->Code, notice->Value});
    return true;
  }

  TIEBitmap bitmap;
  std::vector<Notice> notices;
  std::vector<std::thread::id> changedOn;
  int updates = 0;
};

TEST_F(Workers, AViewWithAParentGetsPostedNoticesInOrder) {
  RecordingView view;
  TRoradIrIO io(nullptr);
  io.SetAttachedRoradIr(&view);
  int handlerCalls = 0;
  io.OnProgress = [&](TObject*, int32_t) { ++handlerCalls; };
  io.OnFinishWork = [&](TObject*) { ++handlerCalls; };
  io.SetAsyncMode(true);
  io.LoadFromFile(a_);
  io.WaitThreads(false);
  QCoreApplication::processEvents();
  // Neither handler runs, because the notices went to the view.
  EXPECT_EQ(handlerCalls, 0) << "posted to the view instead";
  EXPECT_EQ(view.updates, 0) << "a worker never calls the view";
  ASSERT_EQ(view.changedOn.size(), 1u);
  EXPECT_EQ(view.changedOn[0], std::this_thread::get_id());
  const auto& n = view.notices;
  // Expected sequence: non-decreasing progress values, then an update, a final progress of 100,
  // and a finish.
  ASSERT_GE(n.size(), 3u);
  size_t i = 0;
  // Stops at the first notice that is not progress; every value up to there must be at least the
  // one before it.
  for (int32_t last = 0; n[i].code == IENoticeProgress; ++i) {
    EXPECT_GE(n[i].value, last);
    last = n[i].value;
  }
  // Exactly three notices follow the leading progress ones.
  ASSERT_EQ(n.size(), i + 3);
  EXPECT_EQ(n[i].code, IENoticeUpdate);
  EXPECT_EQ(n[i + 1].code, IENoticeProgress);
  EXPECT_EQ(n[i + 1].value, 100);
  EXPECT_EQ(n[i + 2].code, IENoticeFinish);
  io.SetAttachedRoradIr(nullptr);
}

TEST_F(Workers, WithoutAViewTheEventsRunOnTheGuiThread) {
  std::vector<std::thread::id> progressOn, finishOn;
  // Both handlers record the thread they run on.
  io_.OnProgress = [&](TObject*, int32_t) { progressOn.push_back(std::this_thread::get_id()); };
  io_.OnFinishWork = [&](TObject*) { finishOn.push_back(std::this_thread::get_id()); };
  io_.SetAsyncMode(true);
  io_.LoadFromFile(a_);
  io_.WaitThreads(false);
  // WaitThreads has returned, but the finish handler has not run: it is queued for the GUI thread.
  EXPECT_TRUE(finishOn.empty()) << "queued until the GUI thread runs its events";
  QCoreApplication::processEvents();
  ASSERT_EQ(finishOn.size(), 1u);
  EXPECT_EQ(finishOn[0], std::this_thread::get_id());
  ASSERT_FALSE(progressOn.empty());
  for (const auto& id : progressOn) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(Workers, DestroyingWithNoticesQueuedDropsThem) {
  // A shared counter, captured by value, so the handlers hold their own reference to it after io
  // is destroyed.
  auto calls = std::make_shared<int>(0);
  {
    TRoradIrIO io(nullptr);
    io.SetTargetBitmap(&target_);
    io.OnProgress = [calls](TObject*, int32_t) { ++*calls; };
    io.OnFinishWork = [calls](TObject*) { ++*calls; };
    io.SetAsyncMode(true);
    io.LoadFromFile(a_);
    // io is destroyed with both loads still queued.
    io.LoadFromFile(b_);
  }
  QCoreApplication::processEvents();
  // Processing events afterwards calls no handler of the destroyed component.
  EXPECT_EQ(*calls, 0);
}

}  // namespace
