// The format registry, its lookups, stream probing and the content-against-extension check.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "platform/rtl/FileNames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds exactly `size` bytes of `fill` and lays `head` over the start, cutting a head longer than
// `size`; Padded("GIF89a", 4) gives "GIF8". The header cases below depend on this, since the total
// length decides whether a signature is accepted.
Bytes Padded(const std::string& head, size_t size, uint8_t fill = 0) {
  Bytes bytes(size, fill);
  for (size_t i = 0; i < head.size() && i < size; ++i) bytes[i] = static_cast<uint8_t>(head[i]);
  return bytes;
}

// An empty byte list skips the Write and gives an empty stream, which the "empty" case needs. The
// rewind to 0 makes every probe start at the first byte.
std::unique_ptr<TMemoryStream> StreamOf(const Bytes& bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// Reads magic.size() bytes from the current position and matches only if all of them arrived and
// are equal, so a stream shorter than the magic is a mismatch. The read moves the position, and
// the registry, not this helper, has to put it back.
bool StartsWith(TStream* stream, const Bytes& magic) {
  Bytes head(magic.size());
  return stream->Read(head.data(), static_cast<int64_t>(head.size())) ==
             static_cast<int64_t>(head.size()) &&
         head == magic;
}

const Bytes kPNGMagic = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The icon and cursor magics differ only in the third byte, 1 against 2. The icon and cursor cases
// in the reconciliation test depend on that.
const Bytes kICOMagic = {0, 0, 1, 0};
const Bytes kCURMagic = {0, 0, 2, 0};
const Bytes kTIFFMagic = {'I', 'I', 42, 0};

// Each test starts from a fresh registry and the landed probe table, and leaves them so.
class RegistryTest : public ::testing::Test {
 protected:
  // Saves the probe table and the WIC flag, then turns WIC off before rebuilding. That keeps the
  // HD Photo entry out, so the registry has exactly the rows in kExpected.
  void SetUp() override {
    savedProbes_ = StreamProbeTable();
    savedWIC_ = WICAvailable;
    WICAvailable = false;
    BuildFileFormatRegistry();
  }
  // Restores the saved probes and the flag and rebuilds. Registrations, frees and swapped probes
  // made by one test therefore never reach the next.
  void TearDown() override {
    StreamProbeTable() = savedProbes_;
    WICAvailable = savedWIC_;
    BuildFileFormatRegistry();
  }
  // Replaces the probe of every row carrying this id. Passing nullptr takes a probe out again, as
  // the first-match test does for TGA and PXM.
  static void SetProbe(TIEFormatId id, std::function<bool(TStream*)> probe) {
    for (auto& row : StreamProbeTable()) {
      if (row.FormatId == id) row.Probe = std::move(probe);
    }
  }
  // Fake probes that check a magic number, as the codecs will.
  static void InstallMagicProbes() {
    SetProbe(fiPNG, [](TStream* s) { return StartsWith(s, kPNGMagic); });
    SetProbe(fiICO, [](TStream* s) { return StartsWith(s, kICOMagic); });
    SetProbe(fiCUR, [](TStream* s) { return StartsWith(s, kCURMagic); });
    SetProbe(fiTIFF, [](TStream* s) { return StartsWith(s, kTIFFMagic); });
  }
  // The file name's extension is what FindFileFormat weighs against the content.
  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  pelutest::TempDir dir_;
  // Copies the whole table by value, probe functions included, so TearDown can put back any probe
  // a test swapped.
  std::array<TIEStreamProbe, StreamProbeCount> savedProbes_;
  bool savedWIC_ = false;
};

struct Entry {
  TIEFormatId id;
  const char* description;
  const char* extensions;
  TIEParamsPages page;
  bool read, write;
};

// Rows are listed in registry order, not id order, so Raw Bitmap follows BMP and DICOM follows
// PNG. Extension lists are ';'-separated with no trailing ';', and an empty list means the entry
// has no extension at all.
const Entry kExpected[] = {
    {1, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", {ipgTIFF}, true, true},
    {2, "CompuServe Bitmap", "GIF", {ipgGIF}, true, true},
    {3, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", {ipgJPEG}, true, true},
    {4, "PaintBrush", "PCX", {ipgPCX}, true, true},
    {5, "Windows Bitmap", "BMP;DIB;RLE", {ipgBMP}, true, true},
    {21, "Raw Bitmap", "", {}, true, true},
    {6, "Windows Icon", "ICO", {}, true, true},
    {7, "Windows Cursor", "CUR", {}, true, false},
    {8, "Portable Network Graphics", "PNG", {ipgPNG}, true, true},
    {28, "DICOM Bitmap", "DCM;DIC;DICOM", {}, true, false},
    {9, "Windows Metafile", "WMF", {}, true, false},
    {10, "Enhanced Windows Metafile", "EMF", {}, true, false},
    {11, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", {ipgTGA}, true, true},
    {12, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", {}, true, true},
    {16, "Wireless Bitmap", "WBMP", {}, true, true},
    {13, "JPEG2000", "JP2", {ipgJPEG2000}, true, true},
    {14, "JPEG2000 Code Stream", "J2K;JPC;J2C", {ipgJPEG2000}, true, true},
    {17, "PostScript Level 2", "PS;EPS", {}, false, true},
    {18, "Adobe PDF", "PDF", {}, false, true},
    {19, "Multipage PCX", "DCX", {}, true, true},
    {20, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", {}, true, false},
    {24, "Photoshop PSD", "PSD", {}, true, true},
    {25, "Vectorial objects", "IEV", {}, true, true},
    {26, "Layers", "LYR", {}, true, true},
    {27, "Layers and objects", "ALL", {}, true, true},
};

// Lowercases every even index and leaves the odd ones, so "TIFF" becomes "tIfF". Together with the
// original and LowerCase, this covers upper, lower and mixed case.
std::string MixedCase(const std::string& text) {
  std::string mixed = text;
  for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(std::tolower(mixed[i]));
  return mixed;
}

}  // namespace

// Each registry row is compared with kExpected at the same index, so any reordering fails. Every
// built-in entry must have a probe, and each must reject "anything" padded with zeros to 64 bytes.
TEST_F(RegistryTest, BuiltInEntriesInOrder) {
  const auto& registry = FileFormatRegistry();
  ASSERT_EQ(registry.size(), std::size(kExpected));
  for (size_t i = 0; i < registry.size(); ++i) {
    SCOPED_TRACE(kExpected[i].description);
    const TIEFileFormatInfo& info = *registry[i];
    EXPECT_EQ(info.FormatId, kExpected[i].id);
    EXPECT_EQ(info.Description, kExpected[i].description);
    EXPECT_EQ(info.Extensions, kExpected[i].extensions);
    EXPECT_EQ(info.DialogPage, kExpected[i].page);
    EXPECT_TRUE(info.Internal);
    EXPECT_EQ(static_cast<bool>(info.ReadProc), kExpected[i].read);
    EXPECT_EQ(static_cast<bool>(info.WriteProc), kExpected[i].write);
    ASSERT_TRUE(info.ProbeProc);
    auto stream = StreamOf(Padded("anything", 64));
    EXPECT_FALSE(info.ProbeProc(stream.get(), info.FormatId));
  }
  // With WIC off, HD Photo has no entry. AVI never has one, even though FindStreamFormat can
  // return it.
  EXPECT_EQ(GetFileFormatInfo(fiHDP), nullptr);
  EXPECT_EQ(GetFileFormatInfo(fiAVI), nullptr);
}

// Walks each list with PopExtension while `index` counts the names. GetFormatExtension must
// therefore return them in list order, the count must equal the number of names, and one past the
// end must give "".
TEST_F(RegistryTest, EveryExtensionInAnyCaseFindsItsEntry) {
  for (const Entry& entry : kExpected) {
    std::string rest = entry.extensions;
    int32_t index = 0;
    while (!rest.empty()) {
      const std::string ext = PopExtension(rest);
      SCOPED_TRACE(ext);
      // RAW comes after TIFF and PSD after nothing that shares its names: the first entry wins.
      for (const std::string& form : std::vector<std::string>{ext, "." + ext, LowerCase(ext), "." + MixedCase(ext)}) {
        EXPECT_EQ(FileFormatOfExtension(form), entry.id) << form;
      }
      EXPECT_EQ(GetFormatExtension(entry.id, index), ext);
      ++index;
    }
    EXPECT_EQ(GetFormatExtensionCount(entry.id), index);
    EXPECT_EQ(GetFormatExtension(entry.id, index), "");
  }
  // Rejected forms: nothing, a bare dot, a doubled or trailing dot, unregistered names, and "wdp"
  // while WIC is off.
  for (const char* none : {"", ".", ".xyz", ".avi", ".win", "..png", "png.", "wdp"}) {
    EXPECT_EQ(FindFormatInfoByExtension(none), nullptr) << none;
  }
  // Out-of-range queries give "" or zero: an unregistered id, a negative index, and an entry with
  // no extensions.
  EXPECT_EQ(GetFormatExtension(fiAVI, 0), "");
  EXPECT_EQ(GetFormatExtension(fiTIFF, -1), "");
  EXPECT_EQ(GetFormatExtensionCount(fiBMPRAW), 0);
}

// Returns the text before the first ';' and leaves what follows it. A trailing ';' leaves an empty
// list, and a list with no ';' is taken whole.
TEST_F(RegistryTest, PopExtensionCutsAtTheFirstSemicolon) {
  std::string list = "TIF;TIFF;";
  EXPECT_EQ(PopExtension(list), "TIF");
  EXPECT_EQ(list, "TIFF;");
  EXPECT_EQ(PopExtension(list), "TIFF");
  EXPECT_EQ(list, "");
  std::string last = "PNG";
  EXPECT_EQ(PopExtension(last), "PNG");
  EXPECT_EQ(last, "");
}

// Turning WIC on and rebuilding appends exactly one row, HD Photo, at the end. Its extensions are
// found with or without the dot and in any case.
TEST_F(RegistryTest, HDPhotoOnlyWithTheImagingComponent) {
  EXPECT_EQ(FileFormatOfExtension(".wdp"), fiUnknown);
  WICAvailable = true;
  BuildFileFormatRegistry();
  ASSERT_EQ(FileFormatRegistry().size(), std::size(kExpected) + 1);
  const TIEFileFormatInfo& last = *FileFormatRegistry().back();
  EXPECT_EQ(last.FormatId, fiHDP);
  EXPECT_EQ(last.Description, "Microsoft HD Photo");
  EXPECT_EQ(last.Extensions, "WDP;HDP");
  EXPECT_TRUE(last.ReadProc && last.WriteProc);
  EXPECT_EQ(FileFormatOfExtension(".WDP"), fiHDP);
  EXPECT_EQ(FileFormatOfExtension("hdp"), fiHDP);
}

// Both registrations use id 100, and the nullptr registration is ignored, so the size grows by
// two. Lookups by id return the first match, "Test 0".
TEST_F(RegistryTest, RegisterAppendsAndUnregisterRemovesTheFirst) {
  for (int i = 0; i < 2; ++i) {
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FormatId = 100;
    info->Description = "Test " + std::to_string(i);
    info->Extensions = i == 0 ? "TST;PNG" : "TS2";
    RegisterFileFormat(std::move(info));
  }
  RegisterFileFormat(nullptr);
  ASSERT_EQ(FileFormatRegistry().size(), std::size(kExpected) + 2);
  EXPECT_EQ(GetFileFormatInfo(100)->Description, "Test 0");
  // The built-in PNG entry comes first.
  EXPECT_EQ(FileFormatOfExtension("png"), fiPNG);
  // "TST" still finds the registered entry, while "PNG" in the same list goes to the built-in row,
  // which comes first.
  EXPECT_EQ(FileFormatOfExtension("tst"), 100);
  // Only the first entry with the id is removed, so "Test 1" becomes the answer and "tst" no
  // longer maps. A third call finds nothing and changes nothing, which brings the size back to the
  // built-ins.
  UnregisterFileFormat(100);
  EXPECT_EQ(GetFileFormatInfo(100)->Description, "Test 1");
  EXPECT_EQ(FileFormatOfExtension("tst"), fiUnknown);
  UnregisterFileFormat(100);
  UnregisterFileFormat(100);
  EXPECT_EQ(FileFormatRegistry().size(), std::size(kExpected));
  // After the free, every lookup fails until TearDown rebuilds the registry.
  FreeFileFormatRegistry();
  EXPECT_EQ(FileFormatOfExtension("png"), fiUnknown);
  EXPECT_EQ(GetFileFormatInfo(fiPNG), nullptr);
}

// Each signature is accepted only from a minimum total length, and each pair shows that edge. "BM"
// needs 15 bytes, "GIF89a" 14, and "JFIF", "PCX2" and "TIFF" with their zero byte need 13. "PCX\0"
// needs 5. A RIFF header counts as AVI only when "AVI " sits at offset 8.
TEST_F(RegistryTest, HeaderTestsAtTheirBoundaries) {
  struct Case {
    const char* name;
    Bytes bytes;
    TIEFormatId expected;
  };
  // The bare PCX header is 0x0A followed by version 5. It is refused at 128 bytes, accepted at
  // 129, and refused at version 6 whatever the length.
  Bytes pcx128(128, 0), pcx129(129, 0), pcxVersion6(129, 0);
  pcx128[0] = pcx129[0] = pcxVersion6[0] = 0x0A;
  pcx128[1] = pcx129[1] = 5;
  pcxVersion6[1] = 6;
  const Case cases[] = {
      {"JFIF 12", Padded(std::string("JFIF\0", 5), 12), fiUnknown},
      {"JFIF 13", Padded(std::string("JFIF\0", 5), 13), fiJPEG},
      {"JFIF without its zero", Padded("JFIFX", 13), fiUnknown},
      {"GIF 13", Padded("GIF89a", 13), fiUnknown},
      {"GIF 14", Padded("GIF89a", 14), fiGIF},
      {"PCX2 12", Padded(std::string("PCX2\0", 5), 12), fiUnknown},
      {"PCX2 13", Padded(std::string("PCX2\0", 5), 13), fiPCX},
      {"PCX 4", Padded(std::string("PCX\0", 4), 4), fiUnknown},
      {"PCX 5", Padded(std::string("PCX\0", 4), 5), fiPCX},
      {"BM 14", Padded("BM", 14), fiUnknown},
      {"BM 15", Padded("BM", 15), fiBMP},
      {"0A 05 in 128", pcx128, fiUnknown},
      {"0A 05 in 129", pcx129, fiPCX},
      {"0A 06 in 129", pcxVersion6, fiUnknown},
      {"TIFF 12", Padded(std::string("TIFF\0", 5), 12), fiUnknown},
      {"TIFF 13", Padded(std::string("TIFF\0", 5), 13), fiTIFF},
      {"AVI", Padded(std::string("RIFF\x10\0\0\0AVI LIST", 16), 16), fiAVI},
      {"RIFF WAVE", Padded(std::string("RIFF\x10\0\0\0WAVEfmt ", 16), 16), fiUnknown},
      {"AVI cut short", Padded(std::string("RIFF\x10\0\0\0AVI", 11), 11), fiUnknown},
      {"empty", {}, fiUnknown},
      {"one byte", {0x0A}, fiUnknown},
  };
  // FindStreamFormat must restore the position it found. Each case is then repeated after 7 bytes
  // of 0xEE, starting at position 7, which shows that signatures are read from the current
  // position, not from offset 0.
  for (const Case& c : cases) {
    auto stream = StreamOf(c.bytes);
    EXPECT_EQ(FindStreamFormat(stream.get()), c.expected) << c.name;
    EXPECT_EQ(stream->Position(), 0) << c.name;
    // The same bytes after a prefix are judged from the position, which is kept.
    Bytes prefixed(7, 0xEE);
    prefixed.insert(prefixed.end(), c.bytes.begin(), c.bytes.end());
    auto later = StreamOf(prefixed);
    later->SetPosition(7);
    EXPECT_EQ(FindStreamFormat(later.get()), c.expected) << c.name << " after a prefix";
    EXPECT_EQ(later->Position(), 7) << c.name;
  }
  EXPECT_EQ(FindStreamFormat(nullptr), fiUnknown);
}

// Every probe is replaced by a recorder that skips 3 bytes and rejects. "xx" padded to 40 bytes
// passes no header test, so all of them run. Each recorded position of 2 shows the registry seeks
// back before every probe, and the order vector is the table's calling order. The HD Photo probe
// is called even with WIC off.
TEST_F(RegistryTest, ProbesRunInOrderFromTheSamePosition) {
  std::vector<std::pair<TIEFormatId, int64_t>> seen;
  for (auto& row : StreamProbeTable()) {
    const TIEFormatId id = row.FormatId;
    row.Probe = [&seen, id](TStream* s) {
      seen.emplace_back(id, s->Position());
      s->Seek(3, soFromCurrent);  // a probe may leave the stream anywhere
      return false;
    };
  }
  auto stream = StreamOf(Padded("xx", 40));
  stream->SetPosition(2);
  EXPECT_EQ(FindStreamFormat(stream.get()), fiUnknown);
  EXPECT_EQ(stream->Position(), 2);
  const std::vector<TIEFormatId> order = {fiHDP, fiTIFF, fiPNG, fiDICOM, fiICO, fiCUR, fiTGA,
                                          fiPXM, fiJPEG, fiJP2, fiJ2K, fiAVI, fiDCX, fiWMF,
                                          fiEMF, fiPSD, fiIEV, fiLYR, fiALL, fiRAW};
  ASSERT_EQ(seen.size(), order.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, order[i]);
    EXPECT_EQ(seen[i].second, 2);
  }
}

// The registered probe is given its own id and always answers yes. It beats the RAW probe, so
// registered probes are asked before RAW.
TEST_F(RegistryTest, FirstMatchWinsAndRegisteredProbesComeBeforeRAW) {
  int registeredCalls = 0;
  TIEFormatId registeredGot = 0;
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FormatId = 100;
  info->Extensions = "TST";
  info->ProbeProc = [&](TStream*, TIEFormatId id) {
    ++registeredCalls;
    registeredGot = id;
    return true;
  };
  RegisterFileFormat(std::move(info));
  auto stream = StreamOf(Padded("data", 40));

  SetProbe(fiRAW, [](TStream*) { return true; });
  EXPECT_EQ(FindStreamFormat(stream.get()), 100);
  EXPECT_EQ(registeredGot, 100);
  // Once TGA and PXM also answer yes, TGA wins and the registered probe is never called. Table
  // probes ahead of RAW therefore run before registered ones, and the first yes ends the search.
  SetProbe(fiTGA, [](TStream*) { return true; });
  SetProbe(fiPXM, [](TStream*) { return true; });
  registeredCalls = 0;
  EXPECT_EQ(FindStreamFormat(stream.get()), fiTGA);
  EXPECT_EQ(registeredCalls, 0);
  SetProbe(fiTGA, nullptr);
  SetProbe(fiPXM, nullptr);
  UnregisterFileFormat(100);
  EXPECT_EQ(FindStreamFormat(stream.get()), fiRAW);
  // The header tests come before every probe.
  auto bitmap = StreamOf(Padded("BM", 40));
  EXPECT_EQ(FindStreamFormat(bitmap.get()), fiBMP);
}

// A probe that throws ends the search with fiUnknown, even though the later TGA probe would say
// yes. The position is still restored after the ICO probe moved it.
TEST_F(RegistryTest, ThrowingProbeEndsTheSearchWithNothing) {
  SetProbe(fiICO, [](TStream* s) -> bool {
    s->Seek(5, soFromCurrent);
    throw std::runtime_error("bad data");
  });
  SetProbe(fiTGA, [](TStream*) { return true; });
  auto stream = StreamOf(Padded("data", 40));
  stream->SetPosition(1);
  EXPECT_EQ(FindStreamFormat(stream.get()), fiUnknown);
  EXPECT_EQ(stream->Position(), 1);
}

// The eight magic bytes alone are not taken as PNG, even though the probe would match them. One
// more byte is enough.
TEST_F(RegistryTest, PNGProbeNeedsMoreThanEightBytes) {
  SetProbe(fiPNG, [](TStream* s) { return StartsWith(s, kPNGMagic); });
  Bytes eight = kPNGMagic;
  auto exact = StreamOf(eight);
  EXPECT_EQ(FindStreamFormat(exact.get()), fiUnknown);
  eight.push_back(0);
  auto nine = StreamOf(eight);
  EXPECT_EQ(FindStreamFormat(nine.get()), fiPNG);
}

TEST_F(RegistryTest, FindFileFormatReconcilesContentAndExtension) {
  InstallMagicProbes();
  auto registered = std::make_unique<TIEFileFormatInfo>();
  registered->FormatId = 100;
  registered->Extensions = "ZZZ";
  registered->ProbeProc = [](TStream*, TIEFormatId) { return false; };
  RegisterFileFormat(std::move(registered));

  const Bytes png = Padded(std::string(kPNGMagic.begin(), kPNGMagic.end()), 64);
  const Bytes cursor = Padded(std::string(kCURMagic.begin(), kCURMagic.end()), 64);
  const Bytes icon = Padded(std::string(kICOMagic.begin(), kICOMagic.end()), 64);
  const Bytes tiff = Padded(std::string(kTIFFMagic.begin(), kTIFFMagic.end()), 64);
  struct Case {
    const char* name;
    const Bytes* content;
    TIEFormatId verified, unverified;
  };
  const Case cases[] = {
      {"a.png", &png, fiPNG, fiPNG},
      {"a.bmp", &png, fiUnknown, fiPNG},
      {"a.xyz", &png, fiUnknown, fiPNG},
      {"a.ico", &cursor, fiICO, fiCUR},
      {"a.cur", &icon, fiCUR, fiICO},
      // Only icon and cursor names take each other's content.
      {"b.png", &icon, fiUnknown, fiICO},
      {"a.NEF", &tiff, fiRAW, fiRAW},
      {"a.tif", &tiff, fiTIFF, fiTIFF},
      {"a.zzz", &png, 100, 100},
      {"b.zzz", &tiff, 100, 100},
  };
  for (const Case& c : cases) {
    const std::string path = WriteFile(c.name, *c.content);
    EXPECT_EQ(FindFileFormat(path, true), c.verified) << c.name;
    EXPECT_EQ(FindFileFormat(path, false), c.unverified) << c.name;
  }
  // An empty path, a missing file and a directory all give fiUnknown.
  EXPECT_EQ(FindFileFormat("", false), fiUnknown);
  EXPECT_EQ(FindFileFormat(dir_.file("missing.png"), false), fiUnknown);
  EXPECT_EQ(FindFileFormat(dir_.path().string(), false), fiUnknown);
}
