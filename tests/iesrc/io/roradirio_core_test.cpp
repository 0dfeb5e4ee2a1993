// The I/O component: the failure contract of loads and saves, the safe save through a temporary
// file, attachments to views, pictures and caller's bitmaps, and the resolution arithmetic.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/codecs/ietgafil.h"
#include "iesrc/io/roradirio.h"
#include "platform/rtl/Exceptions.h"

namespace {

// The id under which SetUp registers ReadTest and WriteTest with the TST extension; FileType
// reports it after loads and saves of .tst names.
constexpr TIEFormatId kTestFormat = 100;

// A tiny format: width, height, then ie24RGB rows.
void ReadTest(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress,
              bool) {
  // The format's header is two int32 values in host byte order, width then height, followed by w ×
  // 3 bytes per row, so a 4 × 3 picture takes 8 + 36 = 44 bytes.
  int32_t size[2];
  stream->ReadBuffer(size, sizeof size);
  bitmap->Allocate(size[0], size[1], ie24RGB);
  for (int32_t y = 0; y < size[1]; ++y) stream->ReadBuffer(bitmap->MapRow(y), size[0] * 3);
  params.Width = size[0];
  params.Height = size[1];
  // Reports 50 percent; the round-trip test shows the component adding the final 100 on success.
  progress.ProgressProc(progress.Sender, 50);
}

// Mirror of ReadTest: it writes the size, then each row's w × 3 bytes, and expects a 24-bit
// target.
void WriteTest(TStream* stream, TIEBitmap* bitmap, TIOParamsVals&, TIEProgressRec& progress) {
  const int32_t size[2] = {bitmap->Width(), bitmap->Height()};
  stream->WriteBuffer(size, sizeof size);
  for (int32_t y = 0; y < size[1]; ++y) stream->WriteBuffer(bitmap->MapRow(y), size[0] * 3);
  progress.ProgressProc(progress.Sender, 50);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names are sorted so the comparison does not depend on directory order; the tests use it to show
// no temporary or partial file remains.
std::vector<std::string> FolderContent(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An image view as the component sees it.
class FakeView : public TIEViewLink {
 public:
  TComponent* LinkComponent() override { return &component; }
  int32_t AttachComponent(std::function<void(TObject*, bool)> changed) override {
    callback = std::move(changed);
    // The handle 7 is checked later to come back through DetachComponent when the view is
    // detached.
    return 7;
  }
  void DetachComponent(int32_t handle) override { detached.push_back(handle); }
  TBitmap* GetVCLBitmap() override { return nullptr; }
  TIEBitmap* GetImageBitmap() override { return &image; }
  // A fixed colour the component must report as its background while this view is attached.
  TColor Background() override { return 0x123456; }
  void SetBackground(TColor) override {}
  void Update() override { ++updates; }
  void ImageChanged() override { ++changes; }
  int32_t DpiX() override { return dpiX; }
  int32_t DpiY() override { return dpiY; }
  bool IsImageView() override { return true; }
  // Records the resolution the component pushes and counts how often it does so.
  void SetDpiSuspended(int32_t x, int32_t y) override {
    dpiX = x;
    dpiY = y;
    ++dpiCalls;
  }

  TComponent component{nullptr};
  TIEBitmap image;
  std::function<void(TObject*, bool)> callback;
  std::vector<int32_t> detached;
  int updates = 0, changes = 0, dpiCalls = 0;
  int32_t dpiX = 96, dpiY = 96;
};

class IOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry as without the imaging component, whatever this machine has.
    savedWIC_ = WICAvailable;
    WICAvailable = false;
    BuildFileFormatRegistry();
    Register(kTestFormat, "TST", ReadTest, WriteTest);
    // The TSR reader leaves a 1 × 1 ie8g image and then throws, so loads through it end in a
    // failure after the target was touched, and its missing writer makes .tsr saves fail.
    Register(101, "TSR",
             [](TStream*, TIEBitmap* b, TIOParamsVals&, TIEProgressRec&, bool) {
               b->Allocate(1, 1, ie8g);  // a partial image, then a failure
               throw EReadError("broken");
             },
             nullptr);
    io_.OnProgress = [this](TObject*, int32_t per) { progress_.push_back(per); };
    io_.OnFinishWork = [this](TObject* sender) {
      EXPECT_EQ(sender, &io_);
      ++finishes_;
    };
    // A known 4 × 3 target lets ExpectFailedOnce show that a failed call left its size and format
    // alone.
    io_.IEBitmap()->Allocate(4, 3, ie24RGB);
    io_.IEBitmap()->Fill(0x0080FF);
    // One pixel's second byte is changed so the round trip compares a pixel that differs from the
    // fill.
    io_.IEBitmap()->GetPixel24Address(3, 2)[1] = 9;
  }
  void TearDown() override {
    WICAvailable = savedWIC_;
    BuildFileFormatRegistry();
  }

  static void Register(TIEFormatId id, const char* ext, TIEReadImageStream read,
                       TIEWriteImageStream write) {
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FormatId = id;
    info->Extensions = ext;
    info->ReadProc = std::move(read);
    info->WriteProc = std::move(write);
    RegisterFileFormat(std::move(info));
  }
  // A failed call must abort, finish once, report 100 percent once, leave the 4-wide 24-bit target
  // as it was and leave the temporary folder empty.
  void ExpectFailedOnce(const char* what) {
    EXPECT_TRUE(io_.Aborting()) << what;
    EXPECT_EQ(finishes_, 1) << what;
    EXPECT_EQ(std::count(progress_.begin(), progress_.end(), 100), 1) << what;
    EXPECT_EQ(io_.IEBitmap()->Width(), 4) << what;
    EXPECT_EQ(io_.IEBitmap()->PixelFormat(), ie24RGB) << what;
    EXPECT_TRUE(FolderContent(dir_.path()).empty()) << what;
  }
  // Clears counters, collected progress and the abort flag between calls so each case is judged
  // alone.
  void Reset() {
    finishes_ = 0;
    progress_.clear();
    io_.SetAborting(false);
  }

  pelutest::TempDir dir_;
  TRoradIrIO io_{nullptr};
  std::vector<int32_t> progress_;
  int finishes_ = 0;
  bool savedWIC_ = false;
};

}  // namespace

TEST_F(IOTest, EveryFailedCallAbortsAndFinishesOnce) {
  const std::string missing = dir_.file("missing.tst");
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"load of an empty name", [&] { io_.LoadFromFile(""); }},
      {"load of an unknown extension", [&] { io_.LoadFromFile(dir_.file("a.xyz")); }},
      {"load of a name without extension", [&] { io_.LoadFromFile(dir_.file("a")); }},
      {"load of .win", [&] { io_.LoadFromFile(dir_.file("a.win")); }},
      {"load of .wdp without the imaging component", [&] { io_.LoadFromFile(dir_.file("a.wdp")); }},
      {"load of a cut PSD",
       [&] {
         {
           // The file holds only the PSD signature, so the PSD reader runs out of data.
           TFileStream f(dir_.file("a.psd"), fmCreate);
           f.Write("8BPS", 4);
         }
         io_.LoadFromFile(dir_.file("a.psd"));
         std::filesystem::remove(dir_.file("a.psd"));
       }},
      {"load of a write-only format", [&] { io_.LoadFromFile(dir_.file("a.pdf")); }},
      {"load of an AVI frame", [&] { io_.LoadFromFile(dir_.file("a.avi")); }},
      // Port 1: nothing listens there, so the refusal comes at once.
      {"load of an address nobody answers", [&] { io_.LoadFromFile("http://127.0.0.1:1/a.tst"); }},
      {"save of an empty name", [&] { io_.SaveToFile(""); }},
      {"save of a read-only format", [&] { io_.SaveToFile(dir_.file("x.cur")); }},
      {"save of an unknown extension", [&] { io_.SaveToFile(dir_.file("x.xyz")); }},
      {"save of layers", [&] { io_.SaveToFile(dir_.file("x.lyr")); }},
      {"save of a format without a writer", [&] { io_.SaveToFile(dir_.file("x.tsr")); }},
  };
  for (const Case& c : cases) {
    Reset();
    // None of these failures may raise; each is judged by the abort flag and the finish count.
    EXPECT_NO_THROW(c.call()) << c.name;
    ExpectFailedOnce(c.name);
  }

  Reset();
  try {
    // A missing file is the one load case that raises, yet it still aborts and finishes once.
    io_.LoadFromFile(missing);
    ADD_FAILURE() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  ExpectFailedOnce("load of a missing file");

  Reset();
  const std::string broken = dir_.file("broken.tsr");
  std::ofstream(broken) << "data";
  // The reader's EReadError does not escape LoadFromFile; only the abort flag and one finish are
  // checked here.
  EXPECT_NO_THROW(io_.LoadFromFile(broken));
  EXPECT_TRUE(io_.Aborting());
  EXPECT_EQ(finishes_, 1);
  std::filesystem::remove(broken);
}

// ".win" has no registry entry and ".pix" is a Targa extension of the registry: both write Targa.
TEST_F(IOTest, WinAndPixNamesSaveAsTarga) {
  for (const char* name : {"x.win", "x.pix"}) {
    Reset();
    // The name's extension picks the writer: both names end up written as Targa and FileType says
    // so.
    io_.SaveToFile(dir_.file(name));
    EXPECT_FALSE(io_.Aborting()) << name;
    EXPECT_EQ(finishes_, 1) << name;
    EXPECT_EQ(io_.Params().FileType, fiTGA) << name;
    TIEWideFileStream stream(dir_.file(name), 0x20);
    EXPECT_TRUE(IsTGAStream(&stream)) << name;
  }
}

TEST_F(IOTest, RegisteredFormatRoundTrip) {
  const std::string path = dir_.file("pic.TST");
  io_.SaveToFile(path);
  EXPECT_FALSE(io_.Aborting());
  EXPECT_EQ(finishes_, 1);
  // 50 comes from WriteTest and 100 is added by the component when the save completes.
  EXPECT_EQ(progress_, (std::vector<int32_t>{50, 100}));
  EXPECT_EQ(io_.Params().FileName, path);
  EXPECT_EQ(io_.Params().FileType, kTestFormat);
  // Only the target is left, so the save through a temporary file removed or renamed it.
  EXPECT_EQ(FolderContent(dir_.path()), std::vector<std::string>{"pic.TST"});
  // 8 header bytes plus 4 × 3 pixels of 3 bytes each gives 44.
  EXPECT_EQ(ReadAll(path).size(), 8u + 4 * 3 * 3);
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // A new file gets the mode of a plain created file, 0666 less the umask.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

  TRoradIrIO reader(nullptr);
  int finished = 0;
  reader.OnFinishWork = [&](TObject*) { ++finished; };
  reader.Params().SetDpiX(1);
  reader.LoadFromFile(path);
  EXPECT_FALSE(reader.Aborting());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(reader.Params().FileType, kTestFormat);
  EXPECT_EQ(reader.Params().Width, 4);
  ASSERT_EQ(reader.IEBitmap()->Width(), 4);
  // Pixel (3, 2) is the one altered in SetUp, so this shows the data, not just the fill, came
  // back.
  EXPECT_EQ(reader.IEBitmap()->GetPixel24(3, 2), io_.IEBitmap()->GetPixel24(3, 2));
}

TEST_F(IOTest, FailedWriterLeavesTheOldFileAndNoTemporaryFile) {
  // The TSW writer writes a few bytes and then raises the abort flag through the progress record.
  Register(102, "TSW",
           [](TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&, bool) {},
           [](TStream* stream, TIEBitmap*, TIOParamsVals&, TIEProgressRec& progress) {
             stream->WriteBuffer("partial", 7);
             *progress.AbortFlag = true;
           });
  // The TSX writer writes a few bytes and then throws.
  Register(103, "TSX",
           [](TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&, bool) {},
           [](TStream* stream, TIEBitmap*, TIOParamsVals&, TIEProgressRec&) {
             stream->WriteBuffer("partial", 7);
             throw EWriteError("disk full");
           });
  for (const char* name : {"old.tsw", "old.tsx"}) {
    Reset();
    const std::string path = dir_.file(name);
    std::ofstream(path) << "the old picture";
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // The exception from the writer reaches the caller, whereas an abort through the flag returns
    // normally.
    if (std::string(name) == "old.tsx") {
      EXPECT_THROW(io_.SaveToFile(path), EWriteError);
    } else {
      io_.SaveToFile(path);
    }
    EXPECT_TRUE(io_.Aborting()) << name;
    EXPECT_EQ(finishes_, 1) << name;
    // In both ways the old file keeps its content and no temporary file is left beside it.
    EXPECT_EQ(ReadAll(path), "the old picture") << name;
    EXPECT_EQ(FolderContent(dir_.path()), std::vector<std::string>{name});
    std::filesystem::remove(path);
  }
  // A successful save over an existing file keeps its permissions.
  const std::string path = dir_.file("kept.tst");
  std::ofstream(path) << "old";
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  io_.SaveToFile(path);
  EXPECT_FALSE(io_.Aborting());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Saving over an existing file keeps its 0640 mode rather than taking the umask default.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_NE(ReadAll(path), "old");
}

TEST_F(IOTest, UnwritableTargetRaisesNamingIt) {
  // The parent folders do not exist, so creating the file fails and the message names the target.
  const std::string target = dir_.file("no/such/folder/a.tst");
  try {
    io_.SaveToFile(target);
    ADD_FAILURE() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + target + "\". No such file or directory");
  }
  EXPECT_TRUE(io_.Aborting());
  EXPECT_EQ(finishes_, 1);
  const std::string folder = dir_.file("folder.tst");
  // A directory with the target's name cannot be created as a file either.
  std::filesystem::create_directory(folder);
  EXPECT_THROW(io_.SaveToFile(folder), EFCreateError);
}

TEST(AdjustDPISize, ExactAndNeverEmpty) {
  struct Case {
    int32_t w, h, dx, dy;
    bool changed;
    int32_t w2, h2, dpi;
  };
  // When width exceeds height the height is scaled by dpiX / dpiY and both take dpiX, otherwise
  // the width is scaled by dpiY / dpiX and both take dpiY: 50 × 72 / 144 = 25, and 1 × 72 / 300
  // rounds to 0 but is kept at 1; 2 × 2000000000 / 1 is capped at INT32_MAX.
  const Case cases[] = {
      {100, 50, 72, 144, true, 100, 25, 72},
      {100, 1, 72, 144, true, 100, 1, 72},
      {50, 100, 144, 72, true, 25, 100, 72},
      {1, 1, 300, 72, true, 1, 1, 72},
      {100, 29, 200, 100, true, 100, 58, 200},  // 29 / 100 x 200 truncates to 57 in doubles
      {INT32_MAX, 2, 2000000000, 1, true, INT32_MAX, INT32_MAX, 2000000000},
      {100, 50, 72, 72, false, 100, 50, 72},
      {100, 50, 0, 72, false, 100, 50, 0},
      {0, 50, 72, 144, false, 0, 50, 72},
      {100, -5, 72, 144, false, 100, -5, 72},
  };
  for (const Case& c : cases) {
    int32_t w = c.w, h = c.h, dx = c.dx, dy = c.dy;
    EXPECT_EQ(AdjustDPISize(w, h, dx, dy), c.changed) << c.w << "x" << c.h;
    EXPECT_EQ(w, c.w2) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.h2) << c.w << "x" << c.h;
    EXPECT_EQ(dx, c.dpi) << c.w << "x" << c.h;
    // dy is compared only when a change happened, since the unchanged cases leave it as given.
    if (c.changed) EXPECT_EQ(dy, c.dpi) << c.w << "x" << c.h;
  }
}

TEST_F(IOTest, AdjustDPIResamplesToSquarePixels) {
  struct Case {
    bool filtered;
    TIEPixelFormat format;
    int32_t w, h, dpiX, dpiY;
    int32_t w2, h2, dpi;
  };
  const Case cases[] = {
      {false, ie24RGB, 100, 50, 72, 144, 100, 25, 72},
      {false, ie8p, 50, 100, 144, 72, 25, 100, 72},
      {true, ie24RGB, 100, 50, 72, 144, 100, 25, 72},
      {true, ie8g, 60, 90, 100, 150, 90, 90, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.filtered ? " filtered" : ""));
    auto picture = pelutest::MakeRandomImage(c.format, c.w, c.h, 41);
    auto alpha = pelutest::MakeRandomImage(ie8g, c.w, c.h, 42);
    io_.IEBitmap()->AssignBitmap(picture.get());
    io_.IEBitmap()->GetAlphaChannel()->AssignImage(alpha.get());
    io_.Params().Width = c.w;
    io_.Params().Height = c.h;
    io_.Params().SetDpiX(c.dpiX);
    io_.Params().SetDpiY(c.dpiY);
    io_.FilteredAdjustDPI = c.filtered;
    io_.AdjustDPI();

    TIEBitmap* target = io_.IEBitmap();
    EXPECT_EQ(io_.Params().Width, c.w2);
    EXPECT_EQ(io_.Params().Height, c.h2);
    EXPECT_EQ(io_.Params().DpiX(), c.dpi);
    EXPECT_EQ(io_.Params().DpiY(), c.dpi);
    // The engines themselves on the picture as it was.
    TIEBitmap expected;
    if (c.filtered) {
      // The filtered path works in 24 bits, so the reference picture is converted before the
      // linear resample; the unfiltered path keeps the source format.
      picture->SetPixelFormat(ie24RGB);
      ASSERT_TRUE(expected.Allocate(c.w2, c.h2, ie24RGB));
      ResampleFiltered(picture.get(), &expected, rfFastLinear, nullptr);
    } else {
      ASSERT_TRUE(expected.Allocate(c.w2, c.h2, c.format));
      ResampleNearest(picture.get(), &expected, nullptr);
    }
    ASSERT_EQ(target->Width(), c.w2);
    ASSERT_EQ(target->Height(), c.h2);
    ASSERT_EQ(target->PixelFormat(), expected.PixelFormat());
    TIEBitmap expectedAlpha;
    ASSERT_TRUE(expectedAlpha.Allocate(c.w2, c.h2, ie8g));
    // The alpha channel is resampled by nearest pixel in both paths.
    ResampleNearest(alpha.get(), &expectedAlpha, nullptr);
    ASSERT_TRUE(target->HasAlphaChannel());
    for (int32_t y = 0; y < c.h2; ++y) {
      for (int32_t x = 0; x < c.w2; ++x) {
        ASSERT_EQ(target->GetPixelAsRGB(x, y), expected.GetPixelAsRGB(x, y)) << x << "," << y;
        ASSERT_EQ(target->GetAlpha(x, y), expectedAlpha.GetPixel8(x, y)) << x << "," << y;
      }
    }
  }
  // Equal resolutions change nothing.
  io_.AdjustDPI();
  EXPECT_EQ(io_.IEBitmap()->Height(), 90);
}

TEST_F(IOTest, FixDefaultDPI) {
  for (int32_t dpi : {-5, 0, 1, 2, 72}) {
    io_.Params().SetDpiX(dpi);
    io_.Params().SetDpiY(dpi);
    io_.FixDefaultDPI();
    // Resolutions below 2 are replaced by the defaults; 2 and above are kept.
    EXPECT_EQ(io_.Params().DpiX(), dpi < 2 ? DefaultDpiX : dpi);
    EXPECT_EQ(io_.Params().DpiY(), dpi < 2 ? DefaultDpiY : dpi);
  }
}

TEST_F(IOTest, AttachedViewGivesBitmapBackgroundAndTakesResolution) {
  FakeView view;
  view.image.Allocate(5, 5, ie24RGB);
  // This colour is the component's own; it comes back once the view is detached.
  io_.SetBackground(0x00FF00);
  io_.SetAttachedRoradIr(&view);
  EXPECT_EQ(io_.IEBitmap(), &view.image);
  EXPECT_FALSE(io_.OwnsTarget());
  EXPECT_EQ(io_.Background(), 0x123456);
  // While attached, setting the background does not replace the component's own colour, which is
  // still 0x00FF00 after detaching.
  io_.SetBackground(0x0000FF);
  io_.Params().SetDpiX(150);
  // Setting one resolution pushes both to the view, the other still at 96.
  EXPECT_EQ(view.dpiX, 150);
  EXPECT_EQ(view.dpiY, 96);
  io_.Params().SetDpiY(75);
  io_.ApplyDPIToView(0, 0);
  EXPECT_EQ(view.dpiY, 75);
  // The update reaches the view as two calls counted across Update and ImageChanged.
  io_.UpdateAttached();
  EXPECT_EQ(view.updates + view.changes, 2);
  view.dpiX = 40;
  // A change notice with false makes the component take the view's resolution.
  view.callback(&view.component, false);
  EXPECT_EQ(io_.Params().DpiX(), 40);
  io_.SetAttachedRoradIr(nullptr);
  EXPECT_EQ(view.detached, std::vector<int32_t>{7});
  EXPECT_TRUE(io_.OwnsTarget());
  EXPECT_NE(io_.IEBitmap(), &view.image);
  EXPECT_EQ(io_.Background(), 0x00FF00);

  // A view going away leaves an empty target of the component's own.
  io_.SetAttachedRoradIr(&view);
  // A notice with true means the view is going away: the component detaches and falls back to its
  // own target.
  view.callback(&view.component, true);
  EXPECT_EQ(io_.AttachedRoradIr(), nullptr);
  EXPECT_TRUE(io_.OwnsTarget());
  EXPECT_TRUE(io_.IEBitmap()->IsEmpty());
}

TEST_F(IOTest, CallersBitmapAndPictureAttachments) {
  auto mine = std::make_unique<TIEBitmap>();
  mine->Allocate(2, 2, ie8g);
  {
    TRoradIrIO io(nullptr);
    io.AttachedIEBitmap(mine.get());
    EXPECT_EQ(io.IEBitmap(), mine.get());
    // CheckTargetBitmap accepts the target only if its pixel format is among those listed.
    EXPECT_TRUE(io.CheckTargetBitmap({ie8g, ie1g}));
    EXPECT_FALSE(io.CheckTargetBitmap({ie24RGB}));
  }
  // The caller's bitmap outlives the component, which only borrowed it.
  EXPECT_EQ(mine->Width(), 2);  // not freed by the component

  auto image = std::make_unique<TImage>(nullptr);
  image->Picture().Bitmap()->SetSize(6, 4);
  image->Picture().Bitmap()->SetPixelFormat(pf24bit);
  io_.SetAttachedTImage(image.get());
  EXPECT_EQ(io_.GetTBitmap(), image->Picture().Bitmap());
  EXPECT_EQ(io_.IEBitmap()->Width(), 6);
  // Destroying the TImage detaches it, leaving an empty target of the component's own.
  image.reset();
  EXPECT_EQ(io_.AttachedTImage(), nullptr);
  EXPECT_EQ(io_.GetTBitmap(), nullptr);
  EXPECT_TRUE(io_.IEBitmap()->IsEmpty());
  EXPECT_TRUE(io_.CheckTargetBitmap());
  // With no target at all the check fails and a load aborts with a single finish event.
  io_.SetTargetBitmap(nullptr);
  EXPECT_FALSE(io_.CheckTargetBitmap());
  io_.LoadFromFile(dir_.file("a.tst"));
  EXPECT_TRUE(io_.Aborting());
  EXPECT_EQ(finishes_, 1);
}

TEST_F(IOTest, AcquirePreviewsAndSmallMembers) {
  TIEBitmap acquired;
  acquired.Allocate(9, 8, ie24RGB);
  TIOParamsVals* params = nullptr;
  // A handler that marks the bitmap handled keeps AcquireBitmap from copying it or setting params.
  io_.OnAcquireBitmap = [](TObject*, TIEBitmap*, bool& handled) { handled = true; };
  io_.AcquireBitmap(&acquired, params);
  EXPECT_EQ(params, nullptr);
  EXPECT_EQ(io_.IEBitmap()->Width(), 4);
  io_.OnAcquireBitmap = nullptr;
  // Without a handler the bitmap is copied into the target and params point at the component's
  // own.
  io_.AcquireBitmap(&acquired, params);
  EXPECT_EQ(params, &io_.Params());
  EXPECT_EQ(io_.IEBitmap()->Width(), 9);

  bool asked = false;
  io_.OnDoPreviews = [&](TObject*, bool& handled) { asked = handled = true; };
  EXPECT_TRUE(io_.DoPreviews({ipgAll}));
  EXPECT_TRUE(asked);
  io_.OnDoPreviews = nullptr;
  io_.IEBitmap()->Allocate(3, 3, ie32RGB);
  // Without a handler DoPreviews returns false and still turns the 32-bit target into 24 bits.
  EXPECT_FALSE(io_.DoPreviews({ipgAll}));
  EXPECT_EQ(io_.IEBitmap()->PixelFormat(), ie24RGB);

  io_.SetDefaultDitherMethod(3);
  EXPECT_EQ(io_.DefaultDitherMethod(), 3);
  EXPECT_EQ(io_.IEBitmap()->DefaultDitherMethod(), 3);
  io_.SetNativePixelFormat(true);
  EXPECT_TRUE(io_.NativePixelFormat());
  EXPECT_TRUE(io_.Params().NativePixelFormat);
  TIEProgressRec progress = io_.MakeProgressRec();
  EXPECT_EQ(progress.Sender, &io_);
  *progress.AbortFlag = true;
  EXPECT_TRUE(io_.Aborting());
}
