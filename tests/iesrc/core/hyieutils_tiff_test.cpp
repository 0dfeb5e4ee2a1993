// TIETIFFHandler: files that tiffcp and exiftool made, read and written again, compared by
// tiffdump and tiffinfo; hand-made directories for the edge cases and hostile values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_tiff.h"

namespace {

// One directory entry for Build to write: tag number, TIFF field type and value count.
struct TEntry {
  uint16_t tag, type;
  uint32_t count;
  std::vector<uint8_t> value;  // in the file's order; more than 4 bytes go out of line
  int32_t subIFD = -1;         // a field that points at directory number subIFD
};

// A TIFF of the given directories, each followed by its out-of-line values; `next` links them.
std::string Build(bool bigEndian, const std::vector<std::vector<TEntry>>& directories,
                  const std::vector<int32_t>& next = {}, uint16_t magic = 42) {
  // The 8-byte header holds the byte order mark, the magic number and the offset of the first
  // directory.
  std::string out(8, '\0');
  // Writes the low `width` bytes of v into s at `at`, in the file's byte order.
  auto put = [&](std::string& s, size_t at, uint32_t v, int width) {
    for (int b = 0; b < width; ++b) s[at + b] = static_cast<char>(v >> (bigEndian ? 8 * (width - 1 - b) : 8 * b));
  };
  out[0] = out[1] = bigEndian ? 'M' : 'I';
  put(out, 2, magic, 2);
  // A first pass finds every directory's offset so that next links and sub-IFD entries can point
  // forward.
  std::vector<uint32_t> at(directories.size());
  size_t position = 8;
  for (size_t d = 0; d < directories.size(); ++d) {
    at[d] = static_cast<uint32_t>(position);
    // A directory has a 2-byte entry count, 12 bytes per entry and a 4-byte next link. Its
    // out-of-line values follow it.
    position += 2 + 12 * directories[d].size() + 4;
    for (const auto& e : directories[d]) {
      // Out-of-line values are padded to even length, as the second pass does below. One 10-entry
      // directory with an 8-byte value spans 2 + 120 + 4 + 8 = 134 bytes.
      if (e.value.size() > 4) position += e.value.size() + (e.value.size() & 1);
    }
  }
  // With no directories the first offset is 0.
  put(out, 4, at.empty() ? 0 : at[0], 4);
  for (size_t d = 0; d < directories.size(); ++d) {
    std::string ifd(2 + 12 * directories[d].size() + 4, '\0');
    std::string data;
    put(ifd, 0, static_cast<uint32_t>(directories[d].size()), 2);
    for (size_t k = 0; k < directories[d].size(); ++k) {
      const TEntry& e = directories[d][k];
      put(ifd, 2 + 12 * k, e.tag, 2);
      put(ifd, 4 + 12 * k, e.type, 2);
      put(ifd, 6 + 12 * k, e.count, 4);
      // A sub-IFD entry takes the target directory's offset as its value, and its own value bytes
      // are not written.
      if (e.subIFD >= 0) {
        put(ifd, 10 + 12 * k, at[e.subIFD], 4);
      } else if (e.value.size() > 4) {
        // The value sits after this directory's entries and after the values already placed for
        // it.
        put(ifd, 10 + 12 * k, static_cast<uint32_t>(at[d] + ifd.size() + data.size()), 4);
        data.append(e.value.begin(), e.value.end());
        if (data.size() & 1) data += '\0';
      } else {
        // Values of 4 bytes or less sit left-justified in the entry's value field, and the rest
        // stays zero.
        for (size_t b = 0; b < e.value.size(); ++b) ifd[10 + 12 * k + b] = static_cast<char>(e.value[b]);
      }
    }
    // A given next entry of -1 ends the chain. Otherwise each directory links to the following
    // one, and the last writes 0.
    const int32_t link = d < next.size() ? next[d] : (d + 1 < directories.size() ? static_cast<int32_t>(d + 1) : -1);
    put(ifd, ifd.size() - 4, link >= 0 ? at[link] : 0, 4);
    out += ifd + data;
  }
  return out;
}

// A SHORT in the 4-byte value field, padded with zeros on the right.
std::vector<uint8_t> Short(uint16_t v, bool bigEndian) {
  return bigEndian ? std::vector<uint8_t>{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 0, 0}
                   : std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), 0, 0};
}
// A LONG in the given byte order.
std::vector<uint8_t> Long(uint32_t v, bool bigEndian) {
  std::vector<uint8_t> b(4);
  for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(v >> (bigEndian ? 8 * (3 - k) : 8 * k));
  return b;
}

// A 4 x 2 grey page whose strip is the 8 bytes of a LONG-array tag 273 points at: built with the
// pixels as an out-of-line value of an unrelated tag so that Build places them.
std::string GreyPage(bool bigEndian) {
  const bool be = bigEndian;
  std::vector<TEntry> ifd = {{256, 3, 1, Short(4, be)}, {257, 3, 1, Short(2, be)}, {258, 3, 1, Short(8, be)},
                             {259, 3, 1, Short(1, be)}, {262, 3, 1, Short(1, be)}, {273, 4, 1, Long(0, be)},
                             {277, 3, 1, Short(1, be)}, {278, 3, 1, Short(2, be)}, {279, 4, 1, Long(8, be)},
                             {65000, 1, 8, {10, 20, 30, 40, 50, 60, 70, 80}}};
  std::string file = Build(be, {ifd});
  // The 8 pixel bytes are the only out-of-line value, and 8 is even, so they are the file's last 8
  // bytes.
  const size_t pixels = file.size() - 8;
  const std::vector<uint8_t> offset = Long(static_cast<uint32_t>(pixels), be);
  // 8 header bytes + 2 count bytes + 5 entries reach entry 5 (tag 273), and + 8 skips its tag,
  // type and count to the value field.
  file.replace(8 + 2 + 12 * 5 + 8, 4, reinterpret_cast<const char*>(offset.data()), 4);
  return file;
}

// If popen fails the result is empty, so the comparisons that use it fail.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// `command -v` exits with 0 only when the tool is on the PATH.
bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// A temporary folder made by mkdtemp and removed with its contents when the object goes away.
class TFolder {
 public:
  TFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelu-tiffh-XXXXXX").string();
    folder_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TFolder() {
    // The error code keeps remove_all from throwing in the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string File(const std::string& name) const { return folder_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    // The temporary ofstream is flushed and closed at the end of the statement, before any tool
    // reads the file.
    std::ofstream(File(name), std::ios::binary) << bytes;
  }

 private:
  std::string folder_;
};

// tiffdump's tags without the values that are offsets, and without directory positions.
std::string Tags(const std::string& file) {
  std::istringstream dump(Output("tiffdump '" + file + "' 2>&1"));
  std::string line, out;
  std::getline(dump, line);  // the file name
  // Offsets and directory headers change legitimately when a file is rewritten, so only the
  // remaining lines are compared.
  const std::regex offsets("^(StripOffsets|TileOffsets|ExifIFD|GPSIFD|34665|34853|TIFF Directory|Directory)");
  while (std::getline(dump, line)) {
    if (std::regex_search(line, offsets)) continue;
    out += line + "\n";
  }
  return out;
}

TEST(TIFFHandler, ToolMadeFilesReadWriteReadKeepTagsAndPixels) {
  for (const char* tool : {"tiffcp", "tiffdump", "tiffinfo", "exiftool"}) {
    // The whole test is skipped if any of the four tools is missing.
    if (!Have(tool)) GTEST_SKIP() << tool << " is missing";
  }
  TFolder folder;
  // The base is little-endian. tiffcp recompresses it and, with -B, makes the big-endian copies.
  folder.Write("base.tif", GreyPage(false));
  struct Case {
    const char* name;
    std::string command;
    bool bigEndian;
  } cases[] = {
      {"lzw.tif", "tiffcp -c lzw", false},
      {"mm.tif", "tiffcp -B -c none", true},
      {"exif.tif", "tiffcp -B -c packbits", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = folder.File(c.name);
    ASSERT_EQ(std::system((c.command + " '" + folder.File("base.tif") + "' '" + in + "'").c_str()), 0);
    if (std::string(c.name) == "exif.tif") {
      ASSERT_EQ(std::system(("exiftool -q -overwrite_original -Make=Lumix -ExposureTime=1/125 -GPSVersionID=2.2.0.0 "
                             "-GPSLatitude=48.5 -GPSLatitudeRef=N '" + in + "'").c_str()), 0);
    }
    TIETIFFHandler handler;
    ASSERT_TRUE(handler.ReadFile(in));
    EXPECT_EQ(handler.BigEndian(), c.bigEndian);
    ASSERT_EQ(handler.PageCount(), 1);
    const std::string out = folder.File(std::string("out_") + c.name);
    // Page -1 writes every page.
    handler.WriteFile(out, -1);
    EXPECT_EQ(Tags(out), Tags(in));
    EXPECT_EQ(Output("tiffinfo -d '" + out + "' 2>&1 | grep -v -i offset"), Output("tiffinfo -d '" + in + "' 2>&1 | grep -v -i offset"));
    // The first 12 characters of the Magic line tell "MM" (0x4d4d) from "II" (0x4949).
    EXPECT_EQ(Output("tiffdump '" + out + "' | head -2 | tail -1").substr(0, 12), c.bigEndian ? "Magic: 0x4d4" : "Magic: 0x494");
    if (std::string(c.name) == "exif.tif") {
      // With -n exiftool prints numbers, so 1/125 comes back as 0.008.
      EXPECT_EQ(Output("exiftool -s3 -n -GPSLatitude -ExposureTime -Make '" + out + "'"), "48.5\n0.008\nLumix\n");
    }
  }
}

TEST(TIFFHandler, PagesChainsAndEdgeCases) {
  const bool be = false;
  std::vector<TEntry> page = {{256, 3, 1, Short(1, be)}, {300, 2, 6, {'h', 'e', 'l', 'l', 'o', 0}}};
  // A next offset pointing at itself: one page.
  {
    TStringStream s(Build(be, {page}, {0}));
    TIETIFFHandler h;
    ASSERT_TRUE(h.ReadStream(&s));
    EXPECT_EQ(h.PageCount(), 1);
  }
  // Two pages: page -1 writes both chained, page 0 alone ends its chain.
  TStringStream two(Build(be, {page, page}));
  TIETIFFHandler h;
  ASSERT_TRUE(h.ReadStream(&two));
  ASSERT_EQ(h.PageCount(), 2);
  // -1 and 0 are written in turn. Only -1 keeps the second page.
  for (int32_t which : {-1, 0}) {
    TStringStream out;
    h.WriteStream(&out, which);
    out.SetPosition(0);
    TIETIFFHandler back;
    ASSERT_TRUE(back.ReadStream(&out));
    EXPECT_EQ(back.PageCount(), which < 0 ? 2 : 1);
    // Tag 300 holds "hello", and the value at index 1 is 'e'.
    EXPECT_EQ(back.GetIntegerByCode(back.Page(0), 300, 1), 'e');
  }
  // A missing tag gives 0.
  EXPECT_EQ(h.GetIntegerByCode(h.Page(0), 999, 0), 0);
  // Page 5 does not exist, so FindTag returns -1.
  EXPECT_EQ(h.FindTag(5, 256), -1);
  // Not a TIFF.
  TStringStream junk(std::string("XX*\0\0\0\0\0", 8));
  EXPECT_FALSE(h.ReadStream(&junk));
  EXPECT_FALSE(h.ReadFile("/nonexistent/file.tif"));
}

TEST(TIFFHandler, HostileDirectoriesAreBounded) {
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "MM" : "II");
    // A sub-IFD pointing at its own directory, one pointing at the page, a huge count, a value
    // passing the end, a huge image data count.
    std::vector<TEntry> sub = {{1, 2, 2, {'N', 0}}, {34853, 4, 1, {}, 1}};
    // Tag 273 with 0x3FFFFFFF LONGs and tag 300 with 0xFFFFFFFF values are larger than the stream.
    // Tag 301 points 100 bytes at an offset beyond it.
    std::vector<TEntry> page = {{256, 3, 1, Short(1, be)},
                                {273, 4, 0x3FFFFFFF, Long(8, be)},
                                {279, 4, 1, Long(0x7FFFFFFF, be)},
                                {300, 4, 0xFFFFFFFF, Long(8, be)},
                                {301, 1, 100, Long(0x7FFFFF00, be)},
                                {34665, 4, 1, {}, 0},
                                {34853, 4, 1, {}, 1}};
    // Both next links are -1, so the sub-IFD directory is not chained as a second page.
    TStringStream s(Build(be, {page, sub}, {-1, -1}));
    TIETIFFHandler h;
    ASSERT_TRUE(h.ReadStream(&s));
    ASSERT_GE(h.PageCount(), 1);
    EXPECT_EQ(h.FindTag(0, 300), -1);
    EXPECT_EQ(h.FindTag(0, 301), -1);
    EXPECT_EQ(h.FindTag(0, 273), -1);  // its count passes the stream
    TStringStream out;
    h.WriteStream(&out, -1);
    out.SetPosition(0);
    TIETIFFHandler back;
    // The rewritten page, without the dropped entries, still reads back.
    EXPECT_TRUE(back.ReadStream(&out));
  }
}

TEST(TIFFHandler, DirectoriesPointingAtEachOtherAreReadOnce) {
  // Two directories of 300 sub-IFD entries each, every one pointing at the other: read each
  // nesting anew and the tree would hold 300^8 lists.
  std::vector<TEntry> a, b;
  for (int k = 0; k < 300; ++k) {
    a.push_back({34665, 4, 1, {}, 1});
    b.push_back({34853, 4, 1, {}, 0});
  }
  TStringStream s(Build(false, {a, b}, {-1, -1}));
  TIETIFFHandler h;
  ASSERT_TRUE(h.ReadStream(&s));
  ASSERT_EQ(h.PageCount(), 1);
  int32_t nested = 0;
  // Counts the entries of page 0 that hold a sub-directory. The test expects only one, not one per
  // pointing entry.
  for (const auto& tag : h.Page(0)) nested += tag->Sub != nullptr;
  EXPECT_EQ(nested, 1);
}

TEST(TIFFHandler, JPEGInterchangeGetsStripOffsetsOnlyInTheFile) {
  const bool be = true;
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 2, 0xFF, 0xDA, 1, 2, 0xFF, 0xD9};
  // Tag 513 is the offset of the JPEG stream and tag 514 its length. The JPEG bytes reach the file
  // through the unrelated tag 65000.
  std::vector<TEntry> page = {{256, 3, 1, Short(1, be)}, {513, 4, 1, Long(0, be)}, {514, 4, 1, Long(12, be)},
                              {65000, 1, 12, jpeg}};
  std::string file = Build(be, {page});
  const std::vector<uint8_t> at = Long(static_cast<uint32_t>(file.size() - 12), be);
  // 8 + 2 + 12 reaches entry 1 (tag 513), and + 8 its value field, which is set to the JPEG's
  // place at the file's end.
  file.replace(8 + 2 + 12 + 8, 4, reinterpret_cast<const char*>(at.data()), 4);
  TStringStream in(file);
  TIETIFFHandler h;
  ASSERT_TRUE(h.ReadStream(&in));
  TStringStream out;
  h.WriteStream(&out, -1);
  // Writing does not add tag 273 to the in-memory page. It appears only in the written file.
  EXPECT_EQ(h.FindTag(0, 273), -1);
  out.SetPosition(0);
  TIETIFFHandler back;
  ASSERT_TRUE(back.ReadStream(&out));
  const int64_t start = back.GetIntegerByCode(back.Page(0), 513, 0);
  const int64_t scan = back.GetIntegerByCode(back.Page(0), 273, 0);
  // FF D8 and FF DB 00 02 take 6 bytes, so the scan offset is the FF of the FF DA marker.
  EXPECT_EQ(scan - start, 6);
  const std::string& bytes = out.DataString();
  ASSERT_LT(static_cast<size_t>(scan + 1), bytes.size());
  EXPECT_EQ(static_cast<uint8_t>(bytes[scan + 1]), 0xDA);
}

TEST(TIFFHandler, SetValueAndCopyTag) {
  TStringStream mmFile(Build(true, {{{256, 3, 1, Short(7, true)}}}));
  TStringStream iiFile(Build(false, {{{256, 3, 1, Short(9, false)}}}));
  TIETIFFHandler mm, ii, ii2;
  ASSERT_TRUE(mm.ReadStream(&mmFile));
  ASSERT_TRUE(ii.ReadStream(&iiFile));
  iiFile.SetPosition(0);
  ASSERT_TRUE(ii2.ReadStream(&iiFile));
  // Across byte orders nothing is copied.
  mm.CopyTag(0, ii.FindTag(0, 256), ii, 0);
  EXPECT_EQ(mm.GetIntegerByCode(mm.Page(0), 256, 0), 7);
  // Types 7 and 13 are refused with false.
  EXPECT_FALSE(mm.SetValue(mm.Page(0), 400, 7, 1));
  EXPECT_FALSE(mm.SetValue(mm.Page(0), 400, 13, 1));
  ASSERT_TRUE(mm.SetValue(mm.Page(0), 401, 11, 1.5));
  ASSERT_TRUE(mm.SetValue(mm.Page(0), 402, 12, -2.25));
  ASSERT_TRUE(mm.SetValue(mm.Page(0), 403, 5, 0.125));
  ASSERT_TRUE(mm.SetValue(mm.Page(0), 404, 2, 0, "text"));
  ASSERT_TRUE(mm.SetValue(mm.Page(0), 405, 4, 70000));
  TStringStream out;
  mm.WriteStream(&out, -1);
  // The values are checked through tiffdump only when it is installed.
  if (Have("tiffdump")) {
    TFolder folder;
    folder.Write("set.tif", out.DataString());
    const std::string dump = Output("tiffdump '" + folder.File("set.tif") + "'");
    EXPECT_NE(dump.find("401 (0x191) FLOAT (11) 1<1.5>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("402 (0x192) DOUBLE (12) 1<-2.25>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("403 (0x193) RATIONAL (5) 1<0.125>"), std::string::npos) << dump;
    // The ASCII count of 5 includes the terminating NUL.
    EXPECT_NE(dump.find("404 (0x194) ASCII (2) 5<text\\0>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("405 (0x195) LONG (4) 1<70000>"), std::string::npos) << dump;
  }
  // Same byte order: copied and replacing the old entry.
  ii2.SetValue(ii2.Page(0), 256, 3, 11);
  ii.CopyTag(0, ii2.FindTag(0, 256), ii2, 0);
  EXPECT_EQ(ii.GetIntegerByCode(ii.Page(0), 256, 0), 11);
  // One entry left shows that the copy replaced tag 256 instead of adding a second entry.
  EXPECT_EQ(ii.Page(0).size(), 1u);
}

}  // namespace
