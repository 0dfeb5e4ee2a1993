// PDF objects, written as 8-bit text with LF line ends, and the document routines.
#include <algorithm>
#include <cstring>

#include "iesrc/core/hyieutils.h"

namespace {

void Put(TStream* stream, const std::string& text) {
  stream->Write(text.data(), static_cast<int64_t>(text.size()));
}

// Delimiters and "#" would end or garble a name.
bool NameNeedsEscape(uint8_t c) {
  // The c < 33 test runs first, so a zero byte never reaches strchr, which would otherwise match
  // the literal's terminator and report a delimiter anyway.
  return c < 33 || c > 126 || std::strchr("#()<>[]{}/%", c) != nullptr;
}

std::string EscapeName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are read as unsigned so that c >> 4 picks the right hex digit for bytes above 127.
  // Example: "a b" becomes "a#20b", and "x/y" becomes "x#2Fy".
  for (unsigned char c : name) {
    if (NameNeedsEscape(c)) {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

template <typename T>
void FreeLastToFirst(std::vector<T>& items) {
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    // T is either an object pointer (arrays) or a key/value pair (dictionaries); both cases yield
    // the object to free.
    TIEPDFObject* object = [&]() -> TIEPDFObject* {
      if constexpr (std::is_pointer_v<T>) return *it;
      else return it->second;
    }();
    // Objects are freed from last to first; null entries and those marked OwnedElsewhere are
    // skipped. Clearing afterwards leaves no dangling pointers in the vector.
    if (object && !object->OwnedElsewhere) delete object;
  }
  items.clear();
}

}  // namespace

void TIEPDFRefObject::WriteToStream(TStream* stream) {
  Offset = stream->Position();
  Put(stream, std::to_string(RefNumber) + " " + std::to_string(Generation) + " R");
}

void TIEPDFBooleanObject::WriteToStream(TStream* stream) {
  Offset = stream->Position();
  Put(stream, Value ? "true" : "false");
}

void TIEPDFNumericObject::WriteToStream(TStream* stream) {
  Offset = stream->Position();
  Put(stream, FloatToFixedPoint(Value));
}

void TIEPDFStringObject::WriteToStream(TStream* stream) {
  Offset = stream->Position();
  std::string out = "(";
  // Only backspace, tab, LF, FF, CR, the parentheses and the backslash are escaped; every other
  // byte, including bytes above 127, is written raw. Example: a(b is written as (a\(b).
  for (char c : Value) {
    switch (c) {
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  out += ')';
  Put(stream, out);
}

void TIEPDFNameObject::WriteToStream(TStream* stream) {
  Offset = stream->Position();
  Put(stream, "/" + EscapeName(Value));
}

TIEPDFArrayObject::~TIEPDFArrayObject() { FreeLastToFirst(Items); }

void TIEPDFArrayObject::WriteToStream(TStream* stream) {
  Offset = stream->Position();
  Put(stream, "[");
  // Every item is dereferenced, so none may be null. A blank follows each item, so two numbers
  // come out as "[1 2 ]".
  for (TIEPDFObject* item : Items) {
    item->WriteToStream(stream);
    Put(stream, " ");
  }
  Put(stream, "]");
}

TIEPDFDictionaryObject::~TIEPDFDictionaryObject() { FreeLastToFirst(Items); }

void TIEPDFDictionaryObject::WriteToStream(TStream* stream) {
  Offset = stream->Position();
  Put(stream, "<< ");
  for (auto& [key, value] : Items) {
    Put(stream, "/" + EscapeName(key) + " ");
    value->WriteToStream(stream);
    Put(stream, "\n");
  }
  Put(stream, ">>");
}

void TIEPDFDictionaryObject::Add(const std::string& key, TIEPDFObject* value) {
  for (auto& item : Items) {
    if (item.first == key) {
      // A repeated key keeps its original position, and only its value changes. Passing the same
      // pointer again does not free it.
      if (item.second != value && item.second && !item.second->OwnedElsewhere) delete item.second;
      item.second = value;
      return;
    }
  }
  Items.emplace_back(key, value);
}

// Returns the first match or null; the dictionary keeps ownership of what it returns.
TIEPDFObject* TIEPDFDictionaryObject::Find(const std::string& key) const {
  for (const auto& item : Items) {
    if (item.first == key) return item.second;
  }
  return nullptr;
}

TIEPDFStreamObject::TIEPDFStreamObject() : Dictionary(new TIEPDFDictionaryObject) {
  Dictionary->Add("Length", new TIEPDFNumericObject(0));
}

TIEPDFStreamObject* TIEPDFStreamObject::CreateFromBuffer(const void* buffer, int64_t size) {
  auto* object = new TIEPDFStreamObject;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // When size is zero or negative, the buffer is never read and Data stays empty.
  if (size > 0) object->Data.assign(bytes, bytes + size);
  return object;
}

TIEPDFStreamObject::~TIEPDFStreamObject() { delete Dictionary; }

void TIEPDFStreamObject::WriteToStream(TStream* stream) {
  Offset = stream->Position();
  // Each write replaces /Length with the current byte count of Data, and Add frees the previous
  // number, so the value always matches the bytes between "stream" and "endstream".
  Dictionary->Add("Length", new TIEPDFNumericObject(static_cast<double>(Data.size())));
  Dictionary->WriteToStream(stream);
  Put(stream, "\nstream\n");
  stream->Write(Data.data(), static_cast<int64_t>(Data.size()));
  Put(stream, "\nendstream");
}

void WriteAnsiLine(TStream* stream, const std::string& text) { Put(stream, text + "\n"); }

void WriteAnsiText(TStream* stream, const std::string& text) { Put(stream, text); }

void WritePDFHeader(TStream* stream) {
  WriteAnsiLine(stream, "%PDF-1.4");
  WriteAnsiLine(stream, "%\xC8\xD2\xF0\xFE");
}

void AddPDFObject(TIEPDFObjectList& list, TIEPDFObject* object) {
  list.push_back(object);
  // Numbers start at 1 and follow list order, so the first object added becomes object 1, which
  // the trailer names as /Root.
  object->Number = static_cast<int32_t>(list.size());
}

void WritePDFObjects(TStream* stream, TIEPDFObjectList& list) {
  for (TIEPDFObject* object : list) {
    const int64_t position = stream->Position();
    WriteAnsiLine(stream, std::to_string(object->Number) + " 0 obj");
    object->WriteToStream(stream);
    WriteAnsiLine(stream, "");
    WriteAnsiLine(stream, "endobj");
    // This overwrites the Offset that WriteToStream recorded, because the cross-reference table
    // needs the position of "n 0 obj", not of the object's body.
    object->Offset = position;
  }
}

void WritePDFXRefAndTrailer(TStream* stream, const TIEPDFObjectList& list, const TIEPDFObject* info) {
  const int64_t xref = stream->Position();
  // One more than the object count, to cover the free entry for object 0. Example: three objects
  // give "0 4" and "/Size 4".
  const std::string size = std::to_string(list.size() + 1);
  WriteAnsiLine(stream, "xref");
  WriteAnsiLine(stream, "0 " + size);
  // Each entry is 19 characters plus LF, which makes 20 bytes; this is why a trailing blank is
  // needed.
  WriteAnsiLine(stream, "0000000000 65535 f ");
  for (const TIEPDFObject* object : list) {
    // Offsets are padded to ten digits, so 15 becomes 0000000015.
    WriteAnsiLine(stream, PadLeftAnsi(std::to_string(object->Offset), 10, '0') + " 00000 n ");
  }
  WriteAnsiLine(stream, "trailer");
  WriteAnsiLine(stream, "<< /Size " + size);
  WriteAnsiLine(stream, "/Root 1 0 R");
  WriteAnsiLine(stream, "/Info " + std::to_string(info ? info->Number : 0) + " 0 R");
  WriteAnsiLine(stream, ">>");
  WriteAnsiLine(stream, "startxref");
  WriteAnsiLine(stream, std::to_string(xref));
  WriteAnsiLine(stream, "%%EOF");
}

TIEPDFDictionaryObject* CreatePDFCatalog(TIEPDFObjectList& list) {
  auto* catalog = new TIEPDFDictionaryObject;
  catalog->Add("Type", new TIEPDFNameObject("Catalog"));
  AddPDFObject(list, catalog);
  return catalog;
}

TIEPDFDictionaryObject* CreatePDFPages(TIEPDFObjectList& list, TIEPDFPageList& pages) {
  auto* tree = new TIEPDFDictionaryObject;
  // The tree is numbered before the loop because each page's /Parent needs its number. The pages
  // must already be in the list so that they carry their own numbers.
  AddPDFObject(list, tree);
  tree->Add("Type", new TIEPDFNameObject("Pages"));
  auto* kids = new TIEPDFArrayObject;
  for (TIEPDFDictionaryObject* page : pages) {
    kids->Add(new TIEPDFRefObject(page->Number, 0));
    page->Add("Parent", new TIEPDFRefObject(tree->Number, 0));
  }
  tree->Add("Kids", kids);
  tree->Add("Count", new TIEPDFNumericObject(static_cast<double>(pages.size())));
  // list.front() requires a non-empty list; if the first object is not a dictionary, no /Pages is
  // set.
  if (auto* catalog = dynamic_cast<TIEPDFDictionaryObject*>(list.front())) {
    catalog->Add("Pages", new TIEPDFRefObject(tree->Number, 0));
  }
  return tree;
}

TIEPDFDictionaryObject* CreatePDFPage(TIEPDFObjectList& list, TIEPDFPageList& pages,
                                      const TIEPDFObject* resources, TIEPDFArrayObject* mediaBox,
                                      int32_t contentsNumber) {
  auto* page = new TIEPDFDictionaryObject;
  page->Add("Type", new TIEPDFNameObject("Page"));
  if (resources) page->Add("Resources", new TIEPDFRefObject(resources->Number, 0));
  page->Add("MediaBox", mediaBox);
  page->Add("Contents", new TIEPDFRefObject(contentsNumber, 0));
  // The page is numbered only after its entries are added, so it takes the next free number at
  // this point.
  AddPDFObject(list, page);
  pages.push_back(page);
  return page;
}

std::string PadLeftAnsi(const std::string& text, int32_t length, char fill) {
  // Text already at or beyond length, or any negative length, comes back unchanged. Example:
  // ("15", 10, '0') gives eight zeros followed by 15.
  if (static_cast<int32_t>(text.size()) >= length) return text;
  return std::string(static_cast<size_t>(length) - text.size(), fill) + text;
}
