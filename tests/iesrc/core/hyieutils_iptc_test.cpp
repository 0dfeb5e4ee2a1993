// IPTC datasets: the block in both forms, damaged blocks, and exiftool as the independent reader
// and writer of APP13 blocks.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Exceptions.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A string's characters as bytes.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Defaulted equality lets whole dataset lists be compared. The printer below shows sizes, not
// contents, in failure messages.
struct Dataset {
  int32_t record, dataset;
  Bytes data;
  bool operator==(const Dataset&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Dataset& d) {
  return os << d.record << ":" << d.dataset << " (" << d.data.size() << " bytes)";
}

// Copies each entry's record, dataset number and bytes out of the list.
std::vector<Dataset> Datasets(const TIEIPTCInfoList& list) {
  std::vector<Dataset> out;
  for (int32_t i = 0; i < list.Count(); ++i) {
    out.push_back({list.RecordNumber(i), list.DatasetNumber(i),
                   Bytes(list.DataAddress(i), list.DataAddress(i) + list.DataSize(i))});
  }
  return out;
}

void Fill(TIEIPTCInfoList& list, const std::vector<Dataset>& datasets) {
  for (const Dataset& d : datasets) {
    list.AddData(d.record, d.dataset, d.data.data(), static_cast<int32_t>(d.data.size()));
  }
}

Bytes Save(const TIEIPTCInfoList& list, bool photoshopForm) {
  std::unique_ptr<uint8_t[]> buffer;
  int32_t size = -1;
  list.SaveToBuffer(buffer, size, photoshopForm);
  // The size starts at -1, and any size not above zero yields an empty vector, so an empty list
  // saves to nothing here.
  return size > 0 ? Bytes(buffer.get(), buffer.get() + size) : Bytes();
}

bool Load(TIEIPTCInfoList& list, const Bytes& block) {
  return list.LoadFromBuffer(block.data(), static_cast<int32_t>(block.size()));
}

Bytes ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The payloads of every segment of one type before the scan data of a JPEG file.
std::vector<Bytes> JpegSegments(const Bytes& file, uint8_t type) {
  std::vector<Bytes> out;
  size_t pos = 2;
  while (pos + 4 <= file.size() && file[pos] == 0xFF && file[pos + 1] != 0xDA) {
    const size_t length = (size_t{file[pos + 2]} << 8) | file[pos + 3];
    if (length < 2 || pos + 2 + length > file.size()) break;
    if (file[pos + 1] == type) out.emplace_back(file.begin() + pos + 4, file.begin() + pos + 2 + length);
    pos += 2 + length;
  }
  return out;
}

// Wraps a path in single quotes for the shell commands.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

TEST(TIEIPTCInfoList, SaveToBufferInBothForms) {
  TIEIPTCInfoList list;
  EXPECT_TRUE(Save(list, false).empty());
  // The 2:0 dataset is given as {0, 4} but saved as {0, 2}. The empty 2:25 dataset is written in
  // neither form.
  Fill(list, {{2, 0, {0, 4}}, {2, 120, B("hello")}, {2, 25, {}}});

  const Bytes bare = Save(list, false);
  EXPECT_EQ(bare.size(), 18u);
  // Seven bytes of 2:0, then ten bytes of 2:120 with its text, then one zero byte after the 17
  // bytes of datasets.
  EXPECT_EQ(bare, Cat({{0x1C, 2, 0, 0, 2, 0, 2}, {0x1C, 2, 120, 0, 5}, B("hello"), {0}}));

  const Bytes photoshop = Save(list, true);
  EXPECT_EQ(photoshop.size(), 36u);
  // 14 bytes of "Photoshop 3.0\0", "8BIM", resource id 04 04 and two zero name bytes make the
  // 22-byte header. A big-endian length of 10 follows, then only the 2:120 dataset: the Photoshop
  // form has no 2:0 dataset.
  EXPECT_EQ(photoshop, Cat({B(std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0", 22)), {0, 0, 0, 10},
                            {0x1C, 2, 120, 0, 5}, B("hello")}));

  // The length counts the datasets only, not the header or the padding.
  list.AddData(2, 25, "ab", 2);
  const Bytes padded = Save(list, true);
  // 22 header bytes plus 4 length bytes, 10 + 7 bytes of datasets, and one padding byte after the
  // odd total of 17.
  ASSERT_EQ(padded.size(), 26u + 10 + 7 + 1);
  EXPECT_EQ(Bytes(padded.begin() + 22, padded.begin() + 26), (Bytes{0, 0, 0, 17}));
  EXPECT_EQ(padded.back(), 0);
}

TEST(TIEIPTCInfoList, RoundTripsLongDatasetsAndEveryForm) {
  Bytes large(40000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7 + 1);
  TIEIPTCInfoList list;
  Fill(list, {{2, 120, large}});
  const Bytes block = Save(list, false);
  // After the 7-byte 2:0 dataset, a length above 32767 is written as 0x80 0x04 followed by four
  // big-endian bytes: 00 00 9C 40 is 40000.
  EXPECT_EQ(Bytes(block.begin() + 7, block.begin() + 16), (Bytes{0x1C, 2, 120, 0x80, 0x04, 0, 0, 0x9C, 0x40}));
  TIEIPTCInfoList back;
  EXPECT_TRUE(Load(back, block));
  // Loading a bare block brings back the 2:0 dataset as an ordinary first entry.
  EXPECT_EQ(Datasets(back), (std::vector<Dataset>{{2, 0, {0, 2}}, {2, 120, large}}));

  // Captions at the 16-bit limit, and datasets of $1C05 and $1C1C bytes in all, whose resource
  // length holds a tag byte.
  for (size_t caption : {size_t{32767}, size_t{32768}, size_t{0x1C05 - 21}, size_t{0x1C1C - 21}}) {
    for (bool photoshopForm : {false, true}) {
      SCOPED_TRACE(std::to_string(caption) + (photoshopForm ? " photoshop" : " bare"));
      const std::vector<Dataset> datasets = {{2, 25, B("key")}, {1, 90, {0x1B, 0x25, 0x47}},
                                             {2, 120, Bytes(caption, 'c')}};
      TIEIPTCInfoList source, target;
      Fill(source, datasets);
      EXPECT_TRUE(Load(target, Save(source, photoshopForm)));
      std::vector<Dataset> expected = datasets;
      // Only the bare form carries the 2:0 dataset, and the datasets keep the order in which they
      // were added.
      if (!photoshopForm) expected.insert(expected.begin(), {2, 0, {0, 2}});
      EXPECT_EQ(Datasets(target), expected);
      EXPECT_FALSE(target.UserChanged());
    }
  }
}

TEST(TIEIPTCInfoList, LoadFromBufferStopsAtDamage) {
  const Bytes one = {0x1C, 2, 25, 0, 3, 'o', 'n', 'e'};
  const Bytes two = {0x1C, 2, 25, 0, 3, 't', 'w', 'o'};
  const Bytes psHeader = B(std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\x10", 26));
  const std::vector<Dataset> oneRead = {{2, 25, B("one")}};
  const std::vector<Dataset> bothRead = {{2, 25, B("one")}, {2, 25, B("two")}};
  const struct {
    const char* name;
    Bytes block;
    std::vector<Dataset> read;
  } cases[] = {
      {"two tag bytes before the first dataset", Cat({{0x1C}, one, two}), bothRead},
      {"junk before the first tag", Cat({B("junk"), one}), oneRead},
      {"Photoshop form", Cat({psHeader, one, two}), bothRead},
      {"other resources before the IPTC one",
       Cat({B(std::string("Photoshop 3.0\0" "8BIM\x04\x25\0\0\0\0\0\x02\x1C\x1C", 28)), B("8BIM"),
            {4, 4, 0, 0, 0, 0, 0, 8}, one}),
       oneRead},
      {"a truncated last dataset", Cat({one, two, {0x1C, 2, 120, 0, 9, 'x'}}), bothRead},
      {"a truncated last header", Cat({one, {0x1C, 2, 120, 0x80}}), oneRead},
      {"a truncated long length", Cat({one, {0x1C, 2, 120, 0x80, 4, 0, 0, 0}}), oneRead},
      {"an empty dataset at the end", Cat({one, {0x1C, 2, 25, 0, 0}}), {{2, 25, B("one")}, {2, 25, {}}}},
      {"a length of $80000000", Cat({one, {0x1C, 2, 120, 0x80, 4, 0x80, 0, 0, 0}, two}), oneRead},
      {"a length of $FFFFFFFF", Cat({one, {0x1C, 2, 120, 0x80, 4, 0xFF, 0xFF, 0xFF, 0xFF}, two}), oneRead},
      {"a length one past the end", Cat({one, {0x1C, 2, 120, 0x80, 4, 0, 0, 0, 4}, B("abc")}), oneRead},
      {"something else after the datasets", Cat({one, {0}, two}), oneRead},
      {"no tag at all", B("no datasets here"), {}},
      {"Photoshop block without the IPTC resource",
       Cat({B(std::string("Photoshop 3.0\0" "8BIM\x04\x0C\0\0\0\0\0\x08", 26)), one}), {}},
      {"Photoshop block ending inside the resource id", Cat({B(std::string("Photoshop 3.0\0" "8BIM\x04", 19))}), {}},
  };
  for (const auto& c : cases) {
    TIEIPTCInfoList list;
    // Every case starts from an old dataset that never appears in the result, so loading drops the
    // earlier contents even when it returns false.
    Fill(list, {{2, 5, B("old")}});
    EXPECT_EQ(Load(list, c.block), !c.read.empty()) << c.name;
    EXPECT_EQ(Datasets(list), c.read) << c.name;
    EXPECT_FALSE(list.UserChanged()) << c.name;
  }

  TIEIPTCInfoList list;
  // A size of zero or below, or a null pointer, reads nothing.
  EXPECT_FALSE(list.LoadFromBuffer(one.data(), 0));
  EXPECT_FALSE(list.LoadFromBuffer(one.data(), -5));
  EXPECT_FALSE(list.LoadFromBuffer(nullptr, 8));
}

TEST(TIEIPTCInfoList, UserChangedFlagAndCopies) {
  TIEIPTCInfoList list;
  EXPECT_FALSE(list.UserChanged());
  // AddData returns the new index. A negative size returns −1 and adds nothing.
  EXPECT_EQ(list.AddData(2, 25, "key", 3), 0);
  EXPECT_TRUE(list.UserChanged());
  EXPECT_EQ(list.AddData(2, 25, "key", -1), -1);
  EXPECT_EQ(list.Count(), 1);
  // Loading clears the flag. The round trip adds the 2:0 dataset, which makes two entries.
  EXPECT_TRUE(Load(list, Save(list, false)));
  EXPECT_FALSE(list.UserChanged());

  TIEIPTCInfoList copy;
  Load(copy, Save(list, false));
  // Assigning from null leaves the list as it was. Assigning from a list copies its datasets and
  // sets the flag.
  copy.Assign(nullptr);
  EXPECT_FALSE(copy.UserChanged());
  copy.Assign(&list);
  EXPECT_TRUE(copy.UserChanged());
  EXPECT_EQ(Datasets(copy), Datasets(list));
  // Clearing the source sets its flag and leaves the copy's own two datasets.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.UserChanged());
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_THROW(list.RecordNumber(0), EListError);
  // Index 2 is one past the copy's last entry.
  EXPECT_THROW(copy.DataSize(2), EListError);
}

// exiftool writes the APP13 block of a JPEG; every dataset it lists comes back with its bytes.
// The long caption makes the resource length $00001C05, whose tag-like byte must not be read as
// a dataset.
TEST(TIEIPTCInfoList, ReadsWhatExiftoolWrites) {
  PELU_REQUIRE_TOOL("exiftool");
  PELU_REQUIRE_TOOL("convert");
  for (size_t captionLength : {size_t{9}, size_t{7131}}) {
    SCOPED_TRACE(captionLength);
    pelutest::TempDir dir;
    const std::string jpeg = dir.file("a.jpg");
    const std::string caption(captionLength, 'x');
    // exiftool's "<=" takes the caption's value from this file.
    std::ofstream(dir.file("caption.txt"), std::ios::binary) << caption;
    std::string output;
    ASSERT_EQ(pelutest::RunCommand("convert -size 8x8 xc:red " + Quote(jpeg), &output), 0) << output;
    ASSERT_EQ(pelutest::RunCommand("exiftool -q -m -overwrite_original -IPTC:Keywords=alpha "
                                   "-IPTC:Keywords=beta -IPTC:City=Paris -IPTC:Caption-Abstract'<='" +
                                       Quote(dir.file("caption.txt")) + " " + Quote(jpeg),
                                   &output),
              0)
        << output;

    // exiftool's own account of the datasets: "- Tag 0x0019, IPTCApplication record (5 bytes".
    ASSERT_EQ(pelutest::RunCommand("exiftool -v2 " + Quote(jpeg), &output), 0) << output;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> listed;
    // Captures the dataset number in hex, the record name and the byte count. Envelope maps to
    // record 1 and Application to record 2.
    const std::regex line(R"(- Tag 0x([0-9a-f]{4}), IPTC(Envelope|Application) record \((\d+) bytes)");
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
      listed.emplace_back((*it)[2] == "Envelope" ? 1 : 2, std::stoi((*it)[1], nullptr, 16), std::stoi((*it)[3]));
    }
    // At least the four datasets written above.
    ASSERT_GE(listed.size(), 4u) << output;

    const std::vector<Bytes> app13 = JpegSegments(ReadFile(jpeg), 0xED);
    // 0xED is APP13, and exiftool is expected to leave exactly one.
    ASSERT_EQ(app13.size(), 1u);
    TIEIPTCInfoList list;
    ASSERT_TRUE(Load(list, app13[0]));
    std::vector<std::tuple<int32_t, int32_t, int32_t>> read;
    for (const Dataset& d : Datasets(list)) read.emplace_back(d.record, d.dataset, static_cast<int32_t>(d.data.size()));
    // Every dataset exiftool lists, including any it adds itself, must come back in the same order
    // with the same size.
    EXPECT_EQ(read, listed);
    std::vector<Dataset> mine;
    for (const Dataset& d : Datasets(list)) {
      // Only the four written datasets are compared byte for byte.
      if (d.record == 2 && d.dataset != 0) mine.push_back(d);
    }
    EXPECT_EQ(mine, (std::vector<Dataset>{{2, 25, B("alpha")}, {2, 25, B("beta")}, {2, 90, B("Paris")},
                                          {2, 120, B(caption)}}));
  }
}

// The Photoshop form in a JPEG's APP13 is what exiftool reads as IPTC.
TEST(TIEIPTCInfoList, ExiftoolReadsWhatIsSaved) {
  PELU_REQUIRE_TOOL("exiftool");
  PELU_REQUIRE_TOOL("convert");
  pelutest::TempDir dir;
  const std::string plain = dir.file("plain.jpg"), tagged = dir.file("tagged.jpg");
  std::string output;
  // -strip leaves a JPEG with no metadata segments.
  ASSERT_EQ(pelutest::RunCommand("convert -size 8x8 xc:blue -strip " + Quote(plain), &output), 0) << output;

  TIEIPTCInfoList list;
  Fill(list, {{2, 25, B("alpha")}, {2, 25, B("beta")}, {2, 120, B("Caption")}, {2, 105, B("Headline")}});
  const Bytes block = Save(list, true);
  Bytes file = ReadFile(plain);
  ASSERT_GE(file.size(), 2u);
  // The segment length counts its own two bytes plus the block, written big-endian in the next
  // line's two bytes.
  const size_t length = block.size() + 2;
  const Bytes segment = Cat({{0xFF, 0xED, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}, block});
  // The APP13 segment goes right after the SOI marker.
  file.insert(file.begin() + 2, segment.begin(), segment.end());
  std::ofstream(tagged, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));

  ASSERT_EQ(pelutest::RunCommand("exiftool -s -s -IPTC:all -Warning " + Quote(tagged), &output), 0) << output;
  EXPECT_NE(output.find("Keywords: alpha, beta"), std::string::npos) << output;
  EXPECT_NE(output.find("Caption-Abstract: Caption"), std::string::npos) << output;
  EXPECT_NE(output.find("Headline: Headline"), std::string::npos) << output;
  // No warning line means exiftool found nothing malformed in the block.
  EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
}
