#pragma once
// Byte streams with 64-bit positions: the abstract TStream, file streams over a POSIX handle,
// memory streams and a string stream.
#include <cstdint>
#include <string>

#include "platform/rtl/Objects.h"

enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// Abstract stream. Read and Write move as many bytes as they can and return the count;
// ReadBuffer and WriteBuffer insist on the full count.
class TStream : public TObject {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position from the beginning.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int64_t position) { Seek(position, soFromBeginning); }
  // The base finds the size by seeking to the end and back.
  virtual int64_t Size();
  // The base does nothing; streams that can change their size override it.
  virtual void SetSize(int64_t newSize);

  // EReadError "Stream read error" unless exactly `count` bytes were read.
  void ReadBuffer(void* buffer, int64_t count);
  // EWriteError "Stream write error" unless exactly `count` bytes were written.
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies `count` bytes from the source's position; count 0 copies the whole source from its
  // beginning. Short reads or writes raise as ReadBuffer/WriteBuffer. Returns the bytes copied.
  int64_t CopyFrom(TStream* source, int64_t count);
};

// Open modes of TFileStream: one access mode combined with one share mode by "|".
// fmCreate creates (or truncates) the file for reading and writing.
constexpr uint16_t fmCreate = 0xFFFF;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// Stream over an open file descriptor that it does not own.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int handle) : handle_(handle) {}

  int Handle() const { return handle_; }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Returns -1 when the system refuses the position (e.g. before the beginning).
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Sets the position to newSize and cuts or extends the file there; EOSError on failure.
  void SetSize(int64_t newSize) override;

 protected:
  int handle_;
};

// Stream over a file it opens by name and closes on destruction.
// Share modes are accepted for the callers' sake but not enforced: Linux has no mandatory
// sharing locks, and every opener in this program opens its own handle.
class TFileStream : public THandleStream {
 public:
  // EFCreateError "Cannot create file "<full path>". <system error>" for fmCreate,
  // EFOpenError "Cannot open file "<full path>". <system error>" otherwise. A folder never
  // opens as a file.
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;

  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

// Stream over a block of memory set by a derived class; reads and seeks, writes nothing itself.
// Positions past the end are allowed: reading there gives 0 bytes.
class TCustomMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

  void* Memory() const { return memory_; }
  // Writes the whole content (not only from the position).
  void SaveToStream(TStream* stream);
  void SaveToFile(const std::string& fileName);

 protected:
  void SetPointer(void* memory, int64_t size) {
    memory_ = memory;
    size_ = size;
  }

  void* memory_ = nullptr;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

// Growable memory stream that owns its block. Bytes added by SetSize or by writing past the
// end are zero.
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int64_t Write(const void* buffer, int64_t count) override;
  // Keeps the content up to newSize; a position beyond the new end moves to the end.
  void SetSize(int64_t newSize) override;
  // Frees the block; size and position 0.
  void Clear();
  // Replaces the content with the whole of `stream` (read from its beginning).
  void LoadFromStream(TStream* stream);
  void LoadFromFile(const std::string& fileName);
  int64_t Capacity() const { return capacity_; }

 private:
  void SetCapacity(int64_t newCapacity);
  void Grow(int64_t needed);

  int64_t capacity_ = 0;
};

// Stream over a byte string. Writing overwrites in place and extends at the end; seeking
// clamps the position to 0..size.
class TStringStream : public TStream {
 public:
  explicit TStringStream(std::string data = {}) : data_(std::move(data)) {}

  const std::string& DataString() const { return data_; }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t newSize) override;
  // Up to `count` bytes from the position.
  std::string ReadString(int64_t count);
  void WriteString(const std::string& text) { Write(text.data(), static_cast<int64_t>(text.size())); }

 private:
  std::string data_;
  int64_t position_ = 0;
};
