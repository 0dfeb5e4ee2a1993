// The I/O unit's start-up values, plug-ins, log and text export.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "TestSupport.h"
#include "iesrc/io/roradirio.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A registered format whose encoding is a fixed run of bytes.
constexpr TIEFormatId kBytesFormat = 240;
std::string g_encoding;

class TextExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FormatId = kBytesFormat;
    info->Description = "Bytes";
    info->Extensions = "BYTESTXT";
    info->WriteProc = [](TStream* stream, TIEBitmap*, TIOParamsVals&, TIEProgressRec&) {
      if (!g_encoding.empty()) stream->WriteBuffer(g_encoding.data(), static_cast<int64_t>(g_encoding.size()));
    };
    RegisterFileFormat(std::move(info));
    io_.IEBitmap()->Allocate(3, 2, ie24RGB);
    io_.IEBitmap()->Fill(clWhite);
    // The constant's name is the whole path; these tests want one without dots.
    ASSERT_EQ(dir_.path().string().find('.'), std::string::npos);
  }
  void TearDown() override { UnregisterFileFormat(kBytesFormat); }

  pelutest::TempDir dir_;
  TRoradIrIO io_{nullptr};
};

}  // namespace

TEST(IOUnitTest, StartUpSetsTheUnitState) {
  EnableICC = true;
  UseCMYKProfile = false;
  ConvertPixelRowProc = nullptr;
  QuantizerMethod = NeuQuantSampling = 3;
  BufferedReadOption = UseFileExists = true;
  MetafileMaxSize = 1;
  TempFolderOverride = "/nowhere";
  TWainLogFile = "twain.log";
  StaticFinalize();
  StaticInitialize();
  EXPECT_FALSE(EnableICC);
  EXPECT_TRUE(UseCMYKProfile);
  EXPECT_EQ(ConvertPixelRowProc, &ConvertPixelRow);
  EXPECT_EQ(QuantizerMethod, -1);
  EXPECT_EQ(NeuQuantSampling, -1);
  EXPECT_FALSE(BufferedReadOption);
  EXPECT_FALSE(UseFileExists);
  EXPECT_EQ(MetafileMaxSize, 8000);
  EXPECT_TRUE(TempFolderOverride.empty());
  EXPECT_TRUE(TWainLogFile.empty());
  EXPECT_NE(GetFileFormatInfo(fiTGA), nullptr);
  EXPECT_TRUE(IOPlugins().empty());

  IOLogFile = "io.log";
  TempFolderOverride = "/nowhere";
  IOUnitFinalization();
  EXPECT_TRUE(IOLogFile.empty());
  EXPECT_TRUE(TempFolderOverride.empty());
}

TEST(IOUnitTest, FreeIOPluginsUnregistersAndFreesWhatIsTheirs) {
  std::mutex shared;
  const TIEFormatId ids[] = {241, 242};
  for (TIEFormatId id : ids) {
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FormatId = id;
    RegisterFileFormat(std::move(info));
  }
  auto own = std::make_unique<TIEIOPlugin>();
  own->FormatId = ids[0];
  own->CriticalSection = new std::mutex;
  own->LibHandle = dlopen("libz.so.1", RTLD_NOW);
  ASSERT_NE(own->LibHandle, nullptr);
  auto borrowing = std::make_unique<TIEIOPlugin>();
  borrowing->FormatId = ids[1];
  borrowing->CriticalSection = &shared;  // freeing it would be caught by the sanitizer build
  borrowing->Flags = 1;
  IOPlugins().push_back(std::move(own));
  IOPlugins().push_back(std::move(borrowing));
  FreeIOPlugins();
  EXPECT_TRUE(IOPlugins().empty());
  for (TIEFormatId id : ids) EXPECT_EQ(GetFileFormatInfo(id), nullptr) << id;
}

TEST(IOUnitTest, IOLogAppendsDatedLines) {
  pelutest::TempDir dir;
  IOLogFile.clear();
  IOLog("nowhere");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  IOLogFile = dir.file("io.log");
  IOLog("first");
  IOLog("second: with a colon");
  IOLogFile.clear();
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d : (.*))");
  std::istringstream text(ReadText(dir.file("io.log")));
  std::vector<std::string> messages;
  std::smatch m;
  for (std::string s; std::getline(text, s);) {
    ASSERT_TRUE(std::regex_match(s, m, line)) << s;
    messages.push_back(m[1]);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"first", "second: with a colon"}));
  EXPECT_EQ(ReadText(dir.file("io.log")).back(), '\n');
}

TEST_F(TextExportTest, ByteListsOfKindsZeroAndOne) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t kind;
    std::string expected;  // $N stands for the constant's name
  };
  std::string nineteen;
  for (int i = 0; i < 19; ++i) nineteen += static_cast<char>(i * 13);
  const Case cases[] = {
      {"one byte, declaration", "\xAB", 0,
       "const\n  $N_Size = 1;\n  $N : array [0..$N_Size-1] of byte = (\n    $AB);\n"},
      {"one byte, list", "\x0F", 1, "\\\\ Size=1\n0x0F\n"},
      // 18 items make 72 characters, more than 70: the line is written.
      {"nineteen bytes, declaration", nineteen, 0,
       "const\n  $N_Size = 19;\n  $N : array [0..$N_Size-1] of byte = (\n"
       "    $00,$0D,$1A,$27,$34,$41,$4E,$5B,$68,$75,$82,$8F,$9C,$A9,$B6,$C3,$D0,$DD,\n"
       "    $EA);\n"},
      // "0x" items are 5 characters: 15 of them make 75.
      {"nineteen bytes, list", nineteen, 1,
       "\\\\ Size=19\n"
       "0x00,0x0D,0x1A,0x27,0x34,0x41,0x4E,0x5B,0x68,0x75,0x82,0x8F,0x9C,0xA9,0xB6,\n"
       "0xC3,0xD0,0xDD,0xEA\n"},
  };
  for (const Case& c : cases) {
    g_encoding = c.bytes;
    const std::string file = dir_.file("dump");
    io_.SetAborting(false);
    io_.SaveImageAsText(file, kBytesFormat, c.kind);
    EXPECT_FALSE(io_.Aborting()) << c.name;
    EXPECT_EQ(io_.Params().FileName, file);
    const std::string expected = std::regex_replace(c.expected, std::regex(R"(\$N)"), file);
    EXPECT_EQ(ReadText(file), expected) << c.name;
  }

  // The first "." of the name becomes "_".
  g_encoding = "\x01";
  const std::string dotted = dir_.file("pic.tga.txt");
  io_.SaveImageAsText(dotted, kBytesFormat, 0);
  EXPECT_NE(ReadText(dotted).find("  " + dir_.file("pic_tga.txt") + "_Size = 1;\n"), std::string::npos);
}

TEST_F(TextExportTest, EmptyEncodingsWriteNothing) {
  g_encoding.clear();
  for (int32_t kind : {0, 1}) {
    const std::string file = dir_.file("empty" + std::to_string(kind));
    io_.SetAborting(false);
    io_.Params().FileName = "before";
    EXPECT_NO_THROW(io_.SaveImageAsText(file, kBytesFormat, kind)) << kind;
    EXPECT_TRUE(io_.Aborting()) << kind;
    EXPECT_FALSE(std::filesystem::exists(file)) << kind;
    EXPECT_EQ(io_.Params().FileName, "before");
  }
}

TEST_F(TextExportTest, Base64AgreesWithPython) {
  // An encoding long enough for several 76-character lines and a padded end.
  g_encoding.clear();
  for (int i = 0; i < 200; ++i) g_encoding += static_cast<char>(i * 7 + 3);
  const std::string bytes = dir_.file("bytes");
  std::ofstream(bytes, std::ios::binary) << g_encoding;
  std::string python;
  ASSERT_EQ(pelutest::RunCommand(std::string(PELU_TEST_PYTHON) +
                                     " -c \"import base64,sys; sys.stdout.write(base64.encodebytes(open('" +
                                     bytes + "','rb').read()).decode())\"",
                                 &python),
            0);
  const std::string file = dir_.file("b64");
  io_.SaveImageAsText(file, kBytesFormat, 2);
  EXPECT_FALSE(io_.Aborting());
  EXPECT_EQ(ReadText(file), python);
}

TEST_F(TextExportTest, CharacterArtOfIE24RGBOnly) {
  struct Case {
    TColor fill;
    std::string expected;
  };
  // Grey 128 is Trunc(128 / 255 x 9) = 4: "+".
  const Case cases[] = {
      {clWhite, "   \n   \n"},
      {clBlack, "WWW\nWWW\n"},
      {static_cast<TColor>(0x808080), "+++\n+++\n"},
  };
  for (const Case& c : cases) {
    io_.IEBitmap()->Fill(c.fill);
    const std::string file = dir_.file("art");
    io_.SaveImageAsText(file, fiUnknown, 3);
    EXPECT_EQ(ReadText(file), c.expected) << c.fill;
  }
  io_.IEBitmap()->Allocate(3, 2, ie8g);
  io_.IEBitmap()->Fill(0);
  const std::string grey = dir_.file("grey");
  io_.SaveImageAsText(grey, fiUnknown, 3);
  EXPECT_TRUE(std::filesystem::exists(grey));
  EXPECT_EQ(ReadText(grey), "");
}
