#pragma once
// Files written whole or not at all: the bytes go to a temporary file beside the target, which
// replaces the target by a rename only once it is complete and on disk. A crash or a full disk
// during the write leaves an existing file as it was.
//
// A save keeps what the file was: a symbolic link stays a link (the file it names is written, and
// created when it is missing), and a file whose other names, owner or group a rename would lose
// (a hard link, a file of another user) is written in place, from the complete temporary copy.
#include <sys/types.h>

#include <cstddef>
#include <string>

class TSafeFileWriter {
 public:
  // Creates the temporary file; removes the temporaries of earlier saves of the same target
  // whose process has ended. EFCreateError "Cannot create file "<full path>". <reason>" when the
  // target could not be replaced (a folder, a read-only file, no temporary file in its folder).
  // newFileMode: the permissions of a file that does not exist yet, before the umask.
  explicit TSafeFileWriter(const std::string& fileName, mode_t newFileMode = 0666);
  // Removes the temporary file unless Commit has replaced the target with it.
  ~TSafeFileWriter();
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  // The full path of the target as given (a link keeps its own name here).
  const std::string& FileName() const { return name_; }
  // The temporary file, for writers that bring their own stream.
  int Handle() const { return handle_; }
  // EWriteError "Cannot write file "<full path>". <reason>" unless every byte was written.
  void Write(const void* data, size_t count);
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
  // Puts the complete new content on disk; the target is not touched yet. EWriteError as Write.
  void Prepare();
  // Takes the old content away before Commit (the file removed, or emptied when it is written in
  // place), so that nothing that names other files of an older save stays in between.
  void Withdraw();
  // Prepares when not done yet and replaces the target; EWriteError as Write. Afterwards the
  // writer is spent.
  void Commit();
  // Removes the temporary file and raises EWriteError for the system error `error`.
  [[noreturn]] void Fail(int error);

 private:
  void Discard();
  void CopyInPlace();

  std::string name_;
  std::string target_;
  std::string temporary_;
  int handle_ = -1;
  bool inPlace_ = false;
  bool prepared_ = false;
};

// The whole file at once through a TSafeFileWriter.
void WriteFileSafely(const std::string& fileName, const std::string& bytes);

// A write past the file-size limit fails with EFBIG instead of ending the process. Called at
// start-up and by every safe save; process-wide.
void IgnoreFileSizeSignal();
