/*
 * Implements the string list over a vector of text/object items, plus the decoding used when
 * loading text files. Indexed accessors check their index first. A sorted list keeps its order by
 * placing new lines through Find, a binary search under CompareText, and it refuses Put and
 * Insert. SetText, SetValue and Assign all add lines through Add or AddObject, so sorting and the
 * duplicates rule apply to them too. Loading reads the stream's remaining bytes, picks a decoding
 * from the byte-order mark or UTF-8 validity, then splits lines with SetText; saving joins lines
 * with CR LF and converts them to the 8-bit page.
 */
#include "platform/rtl/StringList.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/TextCodecs.h"

namespace {

// UTF-16 units from `bytes` (after the byte-order mark) to UTF-8; an unpaired surrogate becomes
// U+FFFD and an odd last byte is dropped.
std::string Utf16BytesToUtf8(const std::string& bytes, size_t start, bool bigEndian) {
  std::u16string units;
  units.reserve((bytes.size() - start) / 2);
  // k + 1 < size stops before a lone trailing byte, which is how an odd last byte is dropped.
  for (size_t k = start; k + 1 < bytes.size(); k += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[k]);
    const auto b1 = static_cast<unsigned char>(bytes[k + 1]);
    // Each pair of bytes forms one unit; e.g. bytes 00 41 give 0x0041 read big-endian and 0x4100
    // read little-endian.
    units += static_cast<char16_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
  }
  return Utf16ToUtf8(units);
}

std::string DecodeTextFile(const std::string& bytes) {
  auto startsWith = [&](const char* bom, size_t n) { return bytes.size() >= n && bytes.compare(0, n, bom, n) == 0; };
  // A UTF-8 mark is only stripped, since the bytes after it are already UTF-8.
  if (startsWith("\xEF\xBB\xBF", 3)) return bytes.substr(3);
  if (startsWith("\xFF\xFE", 2)) return Utf16BytesToUtf8(bytes, 2, false);
  if (startsWith("\xFE\xFF", 2)) return Utf16BytesToUtf8(bytes, 2, true);
  // Without a mark, valid UTF-8 is kept as it is; anything else is read as Windows-1252 and
  // converted.
  return IsValidUtf8(bytes) ? bytes : AnsiToUtf8(bytes);
}

}  // namespace

// ---- TStringList

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
}

const std::string& TStringList::Get(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].text;
}

void TStringList::Put(int index, const std::string& text) {
  // Replacing a text could break the order that Find relies on, so sorted lists refuse it.
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  items_[static_cast<size_t>(index)].text = text;
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].object;
}

void TStringList::PutObject(int index, TObject* object) {
  CheckIndex(index);
  items_[static_cast<size_t>(index)].object = object;
}

int TStringList::AddObject(const std::string& text, TObject* object) {
  int index = Count();
  // On a sorted list Find moves index from Count to the insertion point; e.g. adding b to [a, c]
  // finds nothing and leaves index 1. With dupAccept, a match is inserted before the found line.
  if (sorted_ && Find(text, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(index, text, object);
  return index;
}

void TStringList::InsertObject(int index, const std::string& text, TObject* object) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  // Index may equal Count, which appends.
  if (index < 0 || index > Count()) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  InsertItem(index, text, object);
}

void TStringList::InsertItem(int index, const std::string& text, TObject* object) {
  items_.insert(items_.begin() + index, TItem{text, object});
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

int TStringList::IndexOf(const std::string& text) const {
  // Sorted lists use the binary search, where equal means CompareText returns 0; unsorted lists
  // scan with SameText.
  if (sorted_) {
    int index = 0;
    return Find(text, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (SameText(items_[static_cast<size_t>(i)].text, text)) return i;
  }
  return -1;
}

bool TStringList::Find(const std::string& text, int& index) const {
  bool found = false;
  // E.g. looking for bb in [a, b, c]: middle 1 is less, so low becomes 2; middle 2 is greater, so
  // high becomes 1; the loop ends and index is 2, where bb would go.
  int low = 0, high = Count() - 1;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const int c = CompareText(items_[static_cast<size_t>(middle)].text, text);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        // With duplicates accepted, keep searching left for the first match.
        if (duplicates_ != dupAccept) low = middle;
      }
    }
  }
  index = low;
  return found;
}

std::string TStringList::Text() const {
  std::string out;
  for (const TItem& item : items_) {
    out += item.text;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(const std::string& text) {
  // Collect first: a sorted list re-inserts every line through Add.
  std::vector<std::string> lines;
  // E.g. a\r\nb\rc\n gives a, b, c; a\n\nb gives a, an empty line, b; an empty text gives no
  // lines, because the loop only runs while text remains.
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) {
      lines.push_back(text.substr(i));
      break;
    }
    lines.push_back(text.substr(i, end - i));
    // A CR followed by LF is skipped as one break; any other CR or LF counts as one break alone.
    i = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  Clear();
  for (const std::string& line : lines) Add(line);
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // Sorting happens before the flag is set; turning sorting off leaves the current order as it is.
  if (sorted) Sort();
  sorted_ = sorted;
}

void TStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(),
                   [](const TItem& a, const TItem& b) { return CompareText(a.text, b.text) < 0; });
}

std::string TStringList::Names(int index) const {
  const std::string& line = Get(index);
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

int TStringList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = items_[static_cast<size_t>(i)].text;
    // Only the first '=' splits a line, so a=b=c has the name a and the value b=c.
    const size_t eq = line.find('=');
    if (eq != std::string::npos && SameText(line.substr(0, eq), name)) return i;
  }
  return -1;
}

std::string TStringList::Values(const std::string& name) const {
  const int i = IndexOfName(name);
  // A missing name and a name with an empty value both give an empty string.
  if (i < 0) return {};
  const std::string& line = items_[static_cast<size_t>(i)].text;
  return line.substr(line.find('=') + 1);
}

void TStringList::SetValue(const std::string& name, const std::string& value) {
  const int i = IndexOfName(name);
  // An empty value removes the line instead of storing "name=".
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(name + "=" + value);
  } else if (sorted_) {
    // Keep the order: the line is re-added under its (unchanged) name.
    TObject* object = items_[static_cast<size_t>(i)].object;
    Delete(i);
    AddObject(name + "=" + value, object);
  } else {
    items_[static_cast<size_t>(i)].text = name + "=" + value;
  }
}

void TStringList::LoadFromStream(TStream* stream) {
  // A position past the end makes count negative, which reads nothing and leaves an empty list.
  const int64_t count = stream->Size() - stream->Position();
  std::string bytes(static_cast<size_t>(std::max<int64_t>(count, 0)), '\0');
  stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  SetText(DecodeTextFile(bytes));
}

void TStringList::LoadFromFile(const std::string& fileName) {
  // This opens the file read-only, so a missing file raises EFOpenError rather than creating one.
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TStringList::SaveToStream(TStream* stream) const {
  // Characters outside Windows-1252 become ? in the saved bytes, so a round trip through a file
  // can lose them.
  const std::string bytes = Utf8ToAnsi(Text());
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TStringList::SaveToFile(const std::string& fileName) const {
  // fmCreate truncates an existing file before the lines are written.
  TFileStream file(fileName, fmCreate);
  SaveToStream(&file);
}

void TStringList::Assign(const TPersistent* source) {
  if (const auto* list = dynamic_cast<const TStringList*>(source)) {
    if (list == this) return;
    // AddObject re-inserts each item, so a sorted target puts them in its own order and applies
    // its Duplicates rule; e.g. with dupIgnore, repeated lines are dropped.
    const std::vector<TItem> copy = list->items_;
    Clear();
    for (const TItem& item : copy) AddObject(item.text, item.object);
    return;
  }
  // Sources that are not string lists are handed to the base class.
  TPersistent::Assign(source);
}
