// Icons and cursors of icoutils' icotool: every depth, a PNG entry and a cursor with its hot spot
// read as icotool itself extracts them (decoded by Pillow); our icons listed right by icotool.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "platform/rtl/Streams.h"

namespace {

// Pictures of 32 x 32 whose left 8 columns are transparent: black and white (bw), red and blue
// (rb), 64 colours (pal), all colours with alpha rising to the right (grad).
const char* kSources = R"(
import sys
from PIL import Image
folder = sys.argv[1]
def save(name, colour):
    im = Image.new('RGBA', (32, 32))
    for y in range(32):
        for x in range(32):
            im.putpixel((x, y), colour(x, y))
    im.save(folder + '/' + name + '.png')
cell = lambda x, y: (x // 4 + y // 4) % 2
hide = lambda x: 0 if x < 8 else 255
save('bw', lambda x, y: (255, 255, 255, hide(x)) if cell(x, y) else (0, 0, 0, hide(x)))
save('rb', lambda x, y: (255, 0, 0, hide(x)) if cell(x, y) else (0, 0, 255, hide(x)))
save('pal', lambda x, y: ((x // 4) * 32, (y // 4) * 32, 128, hide(x)))
save('grad', lambda x, y: (x * 8, y * 8, 255 - x * 4, 0 if x < 8 else 128 + x * 4))
)";

// A fixed interpreter path; the same one runs both the source script and Pillow.
std::string Python() { return "/usr/bin/python3"; }

// Records a failure with the command and its output, and still returns the code so callers can
// ASSERT on it to stop the test.
int RunTool(const std::string& command) {
  std::string out;
  const int rc = pelutest::RunCommand(command, &out);
  EXPECT_EQ(rc, 0) << command << "\n" << out;
  return rc;
}

// Pillow's RGBA bytes of a PNG.
std::vector<uint8_t> PillowRgba(const std::string& png, const std::string& raw) {
  RunTool(Python() + " -c \"from PIL import Image; import sys; sys.stdout.buffer.write(Image.open('" + png +
      "').convert('RGBA').tobytes())\" > '" + raw + "'");
  return pelutest::ReadBytes(raw);
}

// One icotool case: source picture, creation options, the bit count icotool should list, and
// whether it is a cursor.
struct ToolIcon {
  const char* name;
  const char* source;
  const char* options;  // icotool's creation options
  int bits;             // the entry's bit count
  bool cursor;
};

TEST(IcotoolIcons, EveryDepthAPngEntryAndACursorReadAsIcotoolExtractsThem) {
  PELU_REQUIRE_TOOL("icotool");
  pelutest::TempDir dir;
  {
    std::ofstream(dir.file("sources.py")) << kSources;
  }
  // Writes bw.png, rb.png, pal.png and grad.png into the temporary folder for icotool to pack.
  ASSERT_EQ(RunTool(Python() + " '" + dir.file("sources.py") + "' '" + dir.path().string() + "'"), 0);
  const ToolIcon cases[] = {
      {"bw1.ico", "bw", "-b 1", 1, false},       {"rb4.ico", "rb", "-b 4", 4, false},
      {"pal8.ico", "pal", "-b 8", 8, false},     {"grad24.ico", "grad", "-b 24", 24, false},
      {"grad32.ico", "grad", "-b 32", 32, false}, {"png.ico", "grad", "", 32, false},
      {"hand.cur", "grad", "--cursor -X 5 -Y 7 -b 32", 32, true},
  };
  for (const ToolIcon& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file(c.name);
    const std::string source = dir.file(std::string(c.source) + ".png");
    // Empty options mean -r, which makes the png.ico case's PNG entry. The other cases pass their
    // options before the source.
    const std::string create = std::string(c.options).empty() ? "-r '" + source + "'" : std::string(c.options) + " '" + source + "'";
    ASSERT_EQ(RunTool("icotool -c " + create + " -o '" + file + "'"), 0);
    std::string listed;
    pelutest::RunCommand("icotool -l '" + file + "'", &listed);
    // The listing must report the case's bit count, so icotool really wrote the depth under test.
    EXPECT_NE(listed.find("--bit-depth=" + std::to_string(c.bits)), std::string::npos) << listed;
    const std::string extracted = dir.file("x.png");
    // icotool's own extraction, decoded by Pillow, is the reference for our reader.
    ASSERT_EQ(RunTool("icotool -x -o '" + extracted + "' '" + file + "'"), 0);
    const std::vector<uint8_t> ref = PillowRgba(extracted, dir.file("x.rgba"));
    ASSERT_EQ(ref.size(), 32u * 32 * 4);

    const auto bytes = pelutest::ReadBytes(file);
    TStringStream stream(std::string(bytes.begin(), bytes.end()));
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    std::unique_ptr<TIEMask> mask;
    bool aborting = false;
    std::string error;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    progress.ErrorText = &error;
    // Cursor files go through the cursor reader, which also fills the hot spot.
    if (c.cursor) {
      ReadCURStream(&stream, &bitmap, params, false, progress, mask, false);
    } else {
      ReadICOStream(&stream, &bitmap, params, false, progress, mask, false);
    }
    ASSERT_FALSE(aborting) << error;
    ASSERT_EQ(bitmap.Width(), 32);
    ASSERT_EQ(bitmap.Height(), 32);
    if (c.cursor) {
      // The -X 5 -Y 7 options of the cursor case.
      EXPECT_EQ(params.CUR_XHotSpot, 5);
      EXPECT_EQ(params.CUR_YHotSpot, 7);
    }
    int wrong = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const uint8_t* w = ref.data() + (y * 32 + x) * 4;
        const int alpha = mask ? mask->GetPixel(x, y) : 255;
        const TIEColorTriple p = bitmap.GetPixelAsRGB(x, y);
        // Colour is compared only where the reference is not fully transparent.
        const bool same = alpha == w[3] && (w[3] == 0 || (p.r == w[0] && p.g == w[1] && p.b == w[2]));
        if (!same && wrong++ < 3) {
          ADD_FAILURE() << x << "," << y << ": " << int(p.r) << " " << int(p.g) << " " << int(p.b) << " " << alpha
                        << " want " << int(w[0]) << " " << int(w[1]) << " " << int(w[2]) << " " << int(w[3]);
        }
      }
    }
  }
}

TEST(IcotoolIcons, OursAreListedWithTheirSizesAndDepths) {
  PELU_REQUIRE_TOOL("icotool");
  auto picture = pelutest::MakeRandomImage(ie24RGB, 40, 30, 5);
  TIOParamsVals params(nullptr);
  const std::vector<int32_t> depths = {1, 4, 8, 24, 32};
  // One entry is not square (48 x 40), and one reaches the 256 limit.
  const std::vector<TIOParamsVals::TIconSize> sizes = {{16, 16}, {24, 24}, {32, 32}, {48, 40}, {256, 256}};
  TStringStream out;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  WriteICOStream(&out, picture.get(), params, depths, sizes, progress);
  ASSERT_FALSE(aborting);
  pelutest::TempDir dir;
  const std::string file = dir.file("ours.ico");
  {
    std::ofstream(file, std::ios::binary) << out.DataString();
  }
  std::string listed;
  ASSERT_EQ(pelutest::RunCommand("icotool -l '" + file + "'", &listed), 0) << listed;
  std::istringstream lines(listed);
  std::string line;
  size_t i = 0;
  while (std::getline(lines, line)) {
    // rfind(..., 0) == 0 means the line starts with "--icon"; other lines of the listing are
    // skipped.
    if (line.rfind("--icon", 0) != 0) continue;
    ASSERT_LT(i, depths.size()) << listed;
    // icotool numbers entries from 1, so entry i is listed as index i + 1.
    const std::string want = "--icon --index=" + std::to_string(i + 1) + " --width=" + std::to_string(sizes[i].Width) +
                             " --height=" + std::to_string(sizes[i].Height) + " --bit-depth=" + std::to_string(depths[i]);
    // Only the prefix is compared; whatever icotool prints after the bit depth is ignored.
    EXPECT_EQ(line.substr(0, want.size()), want) << line;
    ++i;
  }
  EXPECT_EQ(i, depths.size()) << listed;
  // icotool extracts every entry again.
  std::filesystem::create_directory(dir.file("x"));
  // Extracts every entry into its own file, so the count of files must equal the count of entries
  // written.
  ASSERT_EQ(RunTool("icotool -x -o '" + dir.file("x") + "' '" + file + "'"), 0);
  size_t extracted = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.file("x"))) ++extracted;
  EXPECT_EQ(extracted, depths.size());
}

}  // namespace
