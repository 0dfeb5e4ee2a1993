#pragma once
// The engine's value-tag archive (writer and reader), archivable objects and lists of objects.
//
// An archivable object writes its parent's part first, then its own archive version and its fields;
// on reading each class checks its version and raises "<Class> : unknown archive version <n>" for
// one it does not know. Lists of objects name each class at its first occurrence and by index
// afterwards.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TextCodecs.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Streams.h"

// ---------------------------------------------------------------------------------------------------
// Value tags and the 10-byte extended real
// ---------------------------------------------------------------------------------------------------

enum TValueType : uint8_t {
  vaNull = 0,       // end of list
  vaList = 1,       // start of list
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,   // 10-byte x87 extended real
  vaString = 6,     // 8-bit text, 1-byte length
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaLString = 12,   // 8-bit text, 4-byte length
  vaWString = 18,   // UTF-16LE text, 4-byte count of units
  vaUTF8String = 20 // UTF-8 text, 4-byte count of bytes (read only)
};

using TExtendedBytes = std::array<uint8_t, 10>;

// The x87 80-bit form of x: 64-bit mantissa with explicit integer bit, 15-bit biased exponent,
// sign; little-endian. Built arithmetically, so it does not depend on the host's long double.
TExtendedBytes ExtendedToBytes(long double x);
// The value of a 10-byte extended real (infinities, NaNs, denormals and unnormals included).
long double BytesToExtended(const TExtendedBytes& bytes);

// ---------------------------------------------------------------------------------------------------
// Readers and writers
// ---------------------------------------------------------------------------------------------------

// Reads values from a stream it does not own.
class TVirtualReader : public TObject {
 public:
  explicit TVirtualReader(TStream* stream) : stream_(stream) {}
  TStream* Stream() const { return stream_; }

  // Reads exactly `count` raw bytes (no tag).
  virtual void Read(void* buffer, int64_t count) = 0;
  // The next tag, left in the stream.
  virtual TValueType NextValue() = 0;
  virtual int32_t ReadInteger() = 0;
  virtual bool ReadBoolean() = 0;
  // Any text kind, returned as UTF-8.
  virtual std::string ReadString() = 0;
  virtual long double ReadFloat() = 0;
  virtual void ReadListBegin() = 0;
  virtual void ReadListEnd() = 0;
  virtual bool EndOfList() = 0;

 private:
  TStream* stream_;
};

// Writes values to a stream it does not own.
class TVirtualWriter : public TObject {
 public:
  explicit TVirtualWriter(TStream* stream) : stream_(stream) {}
  TStream* Stream() const { return stream_; }

  virtual void Write(const void* buffer, int64_t count) = 0;
  virtual void WriteInteger(int32_t value) = 0;
  virtual void WriteBoolean(bool value) = 0;
  // `text` is UTF-8.
  virtual void WriteString(const std::string& text) = 0;
  virtual void WriteFloat(long double value) = 0;
  virtual void WriteListBegin() = 0;
  virtual void WriteListEnd() = 0;

 private:
  TStream* stream_;
};

// The value-tag reader. Texts and blocks are checked against the bytes left in the stream before
// anything is allocated.
class TBinaryReader : public TVirtualReader {
 public:
  using TVirtualReader::TVirtualReader;

  void Read(void* buffer, int64_t count) override;
  TValueType NextValue() override;
  int32_t ReadInteger() override;
  bool ReadBoolean() override;
  std::string ReadString() override;
  long double ReadFloat() override;
  void ReadListBegin() override;
  void ReadListEnd() override;
  bool EndOfList() override;

  // Raises EReadError "<reader class>, read type error".
  [[noreturn]] void ReadTypeError();
  // Raises EReadError "Stream read error" unless `count` bytes are left in the stream.
  void CheckAvailable(int64_t count);

 private:
  uint8_t ReadTag();
};

// The value-tag writer: integers in the smallest of the three forms, texts as UTF-16.
class TBinaryWriter : public TVirtualWriter {
 public:
  using TVirtualWriter::TVirtualWriter;

  void Write(const void* buffer, int64_t count) override;
  void WriteInteger(int32_t value) override;
  void WriteBoolean(bool value) override;
  void WriteString(const std::string& text) override;
  void WriteFloat(long double value) override;
  void WriteListBegin() override;
  void WriteListEnd() override;
  // Bytes as they are: tag 6 up to 255 bytes, tag 12 beyond.
  virtual void WriteAnsiString(const std::string& bytes);
  virtual void WriteWideString(const std::u16string& text);

 private:
  void WriteTag(TValueType tag);
};

// Reader and writer "classes": how an object chooses the archive format it is saved in.
using TVirtualReaderClass = std::unique_ptr<TVirtualReader> (*)(TStream* stream);
using TVirtualWriterClass = std::unique_ptr<TVirtualWriter> (*)(TStream* stream);

template <class R>
std::unique_ptr<TVirtualReader> ReaderClassOf(TStream* stream) {
  return std::make_unique<R>(stream);
}
template <class W>
std::unique_ptr<TVirtualWriter> WriterClassOf(TStream* stream) {
  return std::make_unique<W>(stream);
}

// ---------------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------------

PELU_DECLARE_EXCEPTION(EInvalidFileSignature, Exception)

// Raises EFilerException "<className> : unknown archive version <version>".
[[noreturn]] void RaiseFilerException(const std::string& className, int32_t archiveVersion);


// ---------------------------------------------------------------------------------------------------
// Archivable objects
// ---------------------------------------------------------------------------------------------------

// Base of the engine's value objects that answer interface queries without reference counting:
// adding and releasing a reference do nothing.
class TGLInterfacedPersistent : public TPersistent {
  PELU_CLASS_ROOT(TGLInterfacedPersistent)

 public:
  TGLInterfacedPersistent() = default;
  TGLInterfacedPersistent(const TGLInterfacedPersistent&) = delete;
  TGLInterfacedPersistent& operator=(const TGLInterfacedPersistent&) = delete;
  int32_t _AddRef() { return -1; }
  int32_t _Release() { return -1; }
};

// What an object needs to be written to and read from an archive.
class IArchivable {
 public:
  virtual ~IArchivable() = default;
  virtual void WriteToFiler(TVirtualWriter* writer) const = 0;
  virtual void ReadFromFiler(TVirtualReader* reader) = 0;
};

// An object that archives itself through a reader/writer pair.
class TPersistentObject : public TPersistent, public IArchivable {
  PELU_CLASS_ROOT(TPersistentObject)

 public:
  TPersistentObject() = default;
  TPersistentObject(const TPersistentObject&) = delete;
  TPersistentObject& operator=(const TPersistentObject&) = delete;

  // A new object of class T that has read itself from `reader`.
  template <class T>
  static std::unique_ptr<T> CreateFromFiler(TVirtualReader* reader) {
    auto object = std::make_unique<T>();
    object->ReadFromFiler(reader);
    return object;
  }

  // Bytes written raw before the archive by SaveToStream and checked by LoadFromStream; empty
  // for none.
  virtual std::string FileSignature() const { return {}; }
  virtual TVirtualWriterClass BinaryWriterClass() const { return &WriterClassOf<TBinaryWriter>; }
  virtual TVirtualReaderClass BinaryReaderClass() const { return &ReaderClassOf<TBinaryReader>; }

  // A new object of the same class, assigned from this one.
  virtual std::unique_ptr<TPersistentObject> CreateClone() const;
  // Each class calls its parent's first, then writes its archive version and its fields.
  void WriteToFiler(TVirtualWriter* writer) const override;
  void ReadFromFiler(TVirtualReader* reader) override;

  virtual void SaveToStream(TStream* stream, TVirtualWriterClass writerClass = nullptr) const;
  // EInvalidFileSignature "Invalid file signature" when the signature bytes differ.
  virtual void LoadFromStream(TStream* stream, TVirtualReaderClass readerClass = nullptr);
  virtual void SaveToFile(const std::string& fileName, TVirtualWriterClass writerClass = nullptr) const;
  virtual void LoadFromFile(const std::string& fileName, TVirtualReaderClass readerClass = nullptr);
  virtual std::string SaveToString(TVirtualWriterClass writerClass = nullptr) const;
  virtual void LoadFromString(const std::string& data, TVirtualReaderClass readerClass = nullptr);

  // From an object of exactly the same class: through its archive. Otherwise as TPersistent.
  void Assign(const TPersistent* source) override;

  // Raises the unknown-version error naming this object's class.
  [[noreturn]] void RaiseFilerException(int32_t archiveVersion) const;
};

// A growable list of object references (not owned) that archives the persistent objects it holds.
class TPersistentObjectList : public TPersistentObject {
  PELU_CLASS(TPersistentObjectList, TPersistentObject)

 public:
  TPersistentObjectList() = default;
  // Only clears: the objects are not freed (Clean frees them).
  ~TPersistentObjectList() override = default;

  int32_t Add(TObject* item);
  void Insert(int32_t index, TObject* item);
  // Removes the entry; the object is not freed.
  void Delete(int32_t index);
  // Plain access; indices are not checked.
  TObject* Items(int32_t index) const { return list_[static_cast<size_t>(index)]; }
  void SetItems(int32_t index, TObject* item) { list_[static_cast<size_t>(index)] = item; }
  TObject* First() const { return Items(0); }
  TObject* Last() const { return Items(count_ - 1); }
  int32_t IndexOf(const TObject* item) const;
  int32_t Remove(TObject* item);
  // The last item, removed from the list; none when empty.
  TObject* Pop();

  int32_t Count() const { return count_; }
  void SetCount(int32_t value);
  int32_t Capacity() const { return capacity_; }
  virtual void SetCapacity(int32_t value);
  int32_t GrowthDelta() const { return growthDelta_; }
  void SetGrowthDelta(int32_t value) { growthDelta_ = value; }
  // The list's storage (capacity entries).
  TObject* const* List() const { return list_.data(); }

  // Count and capacity 0; the objects are not freed.
  virtual void Clear();
  // Frees every object, the last first, then clears.
  virtual void Clean();

  // Raises EListError "Invalid list index", for descendants that check indices.
  [[noreturn]] virtual void RaiseIndexError(int32_t index) const;
  // Called with each new object before it reads itself from an archive.
  virtual void AfterObjectRead(TObject* object) { (void)object; }

  void WriteToFiler(TVirtualWriter* writer) const override;
  void ReadFromFiler(TVirtualReader* reader) override;

 private:
  std::vector<TObject*> list_;  // capacity entries
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t growthDelta_ = 16;
};
