#pragma once
// PDF 1.4 objects and the routines that number them, write them and close the file with the
// cross-reference table and the trailer (hyieutils_pdf.cpp). Included by hyieutils.h.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Objects.h"
#include "platform/rtl/Streams.h"

// Base of the eight kinds. `Number` is 0 until the object joins a document list; `Offset` is
// where it was last written. Containers do not free an object that is owned elsewhere.
class TIEPDFObject : public TObject {
 public:
  int32_t Number = 0;
  int64_t Offset = 0;
  bool OwnedElsewhere = false;
  // Records the position as Offset and writes the object's text.
  virtual void WriteToStream(TStream* stream) = 0;
};

// "number generation R".
class TIEPDFRefObject : public TIEPDFObject {
 public:
  TIEPDFRefObject(int32_t number, int32_t generation) : RefNumber(number), Generation(generation) {}
  void WriteToStream(TStream* stream) override;
  int32_t RefNumber;
  int32_t Generation;
};

class TIEPDFBooleanObject : public TIEPDFObject {
 public:
  explicit TIEPDFBooleanObject(bool value) : Value(value) {}
  void WriteToStream(TStream* stream) override;
  bool Value;
};

// A real in fixed notation (595, 0.5, 0.0000001); 0 for values that are not finite.
class TIEPDFNumericObject : public TIEPDFObject {
 public:
  explicit TIEPDFNumericObject(double value) : Value(value) {}
  void WriteToStream(TStream* stream) override;
  double Value;
};

// "(" + the bytes with escapes + ")".
class TIEPDFStringObject : public TIEPDFObject {
 public:
  explicit TIEPDFStringObject(std::string value) : Value(std::move(value)) {}
  void WriteToStream(TStream* stream) override;
  std::string Value;
};

// "/" + the name with bytes outside "!".."~", "#" and the delimiters as #xx.
class TIEPDFNameObject : public TIEPDFObject {
 public:
  explicit TIEPDFNameObject(std::string value) : Value(std::move(value)) {}
  void WriteToStream(TStream* stream) override;
  std::string Value;
};

// "[", each element and a blank, "]". Owns its elements unless they are owned elsewhere.
class TIEPDFArrayObject : public TIEPDFObject {
 public:
  TIEPDFArrayObject() = default;
  ~TIEPDFArrayObject() override;
  TIEPDFArrayObject(const TIEPDFArrayObject&) = delete;
  TIEPDFArrayObject& operator=(const TIEPDFArrayObject&) = delete;
  void WriteToStream(TStream* stream) override;
  void Add(TIEPDFObject* item) { Items.push_back(item); }
  std::vector<TIEPDFObject*> Items;
};

// "<< ", "/key value" LF per entry in insertion order, ">>". Owns its values unless they are
// owned elsewhere.
class TIEPDFDictionaryObject : public TIEPDFObject {
 public:
  TIEPDFDictionaryObject() = default;
  ~TIEPDFDictionaryObject() override;
  TIEPDFDictionaryObject(const TIEPDFDictionaryObject&) = delete;
  TIEPDFDictionaryObject& operator=(const TIEPDFDictionaryObject&) = delete;
  void WriteToStream(TStream* stream) override;
  // Appends the entry, or replaces the value of an existing key (freeing the old one).
  void Add(const std::string& key, TIEPDFObject* value);
  TIEPDFObject* Find(const std::string& key) const;
  std::vector<std::pair<std::string, TIEPDFObject*>> Items;
};

// The dictionary (its "Length" renewed on every write), "stream", the data, "endstream".
class TIEPDFStreamObject : public TIEPDFObject {
 public:
  TIEPDFStreamObject();
  static TIEPDFStreamObject* CreateFromBuffer(const void* buffer, int64_t size);
  ~TIEPDFStreamObject() override;
  TIEPDFStreamObject(const TIEPDFStreamObject&) = delete;
  TIEPDFStreamObject& operator=(const TIEPDFStreamObject&) = delete;
  void WriteToStream(TStream* stream) override;
  TIEPDFDictionaryObject* Dictionary;
  std::vector<uint8_t> Data;
};

// The numbered objects in number order; object 1 is the catalog.
using TIEPDFObjectList = std::vector<TIEPDFObject*>;
using TIEPDFPageList = std::vector<TIEPDFDictionaryObject*>;

void WriteAnsiLine(TStream* stream, const std::string& text);
void WriteAnsiText(TStream* stream, const std::string& text);
// "%PDF-1.4" and the binary-marking comment.
void WritePDFHeader(TStream* stream);
// Appends the object; its number becomes the new count.
void AddPDFObject(TIEPDFObjectList& list, TIEPDFObject* object);
// Every object as "n 0 obj" ... "endobj", recording where each begins.
void WritePDFObjects(TStream* stream, TIEPDFObjectList& list);
// The cross-reference table (20-byte entries) and the trailer naming object 1 as /Root.
void WritePDFXRefAndTrailer(TStream* stream, const TIEPDFObjectList& list, const TIEPDFObject* info);
// The catalog dictionary, added to the list (as its first object).
TIEPDFDictionaryObject* CreatePDFCatalog(TIEPDFObjectList& list);
// The page tree over the pages: sets each page's /Parent and the catalog's /Pages.
TIEPDFDictionaryObject* CreatePDFPages(TIEPDFObjectList& list, TIEPDFPageList& pages);
// A page dictionary, added to the list and then to the pages. `mediaBox` becomes the page's.
TIEPDFDictionaryObject* CreatePDFPage(TIEPDFObjectList& list, TIEPDFPageList& pages,
                                      const TIEPDFObject* resources, TIEPDFArrayObject* mediaBox,
                                      int32_t contentsNumber);
// The text with `fill` put in front until it has `length` characters.
std::string PadLeftAnsi(const std::string& text, int32_t length, char fill);
