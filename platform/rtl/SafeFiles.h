#pragma once
// Files written whole or not at all: the bytes go to a temporary file beside the target, which
// replaces the target by a rename only once it is complete and on disk. A crash or a full disk
// during the write leaves an existing file as it was.
#include <cstddef>
#include <string>

class TSafeFileWriter {
 public:
  // Creates the temporary file. EFCreateError "Cannot create file "<full path>". <reason>" when
  // the target could not be replaced (a folder, a read-only file, no temporary file in its folder).
  explicit TSafeFileWriter(const std::string& fileName);
  // Removes the temporary file unless Commit has replaced the target with it.
  ~TSafeFileWriter();
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  // The full path of the target.
  const std::string& FileName() const { return target_; }
  // EWriteError "Cannot write file "<full path>". <reason>" unless every byte was written.
  void Write(const void* data, size_t count);
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
  // Flushes the temporary file to disk and renames it over the target; EWriteError as Write.
  // Afterwards the writer is spent.
  void Commit();

 private:
  [[noreturn]] void Fail(int error);
  void Discard();

  std::string target_;
  std::string temporary_;
  int handle_ = -1;
};

// The whole file at once through a TSafeFileWriter.
void WriteFileSafely(const std::string& fileName, const std::string& bytes);
