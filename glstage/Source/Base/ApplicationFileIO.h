#pragma once
// The file-stream opener every file operation of the engine goes through.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/Streams.h"

/// Opens `fileName` with a TFileStream open mode (fmCreate creates or truncates). Any other mode
/// needs an existing file: otherwise raises Exception "File not found: "<name>"". Errors of the
/// open itself come from TFileStream (EFCreateError, EFOpenError).
std::unique_ptr<TStream> OpenFileStream(const std::string& fileName, uint16_t mode);

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Sets.h"

/// True when the file exists (no replacement existence test is installed in this program).
bool FileIOExists(const std::string& fileName);
/// True when replacement stream operations are installed; nothing installs them, so false.
bool FileIOHooksInstalled();

enum TDataFileCapability : uint8_t { dfcRead, dfcWrite };
using TDataFileCapabilities = TSet<TDataFileCapability, 8>;

/// Base of file-backed data: remembers the owner and the name of the file it came from or went to.
class TDataFile : public TPersistent {
  PELU_CLASS_ROOT(TDataFile)

 public:
  explicit TDataFile(TPersistent* owner) : owner_(owner) {}
  TDataFile(const TDataFile&) = delete;
  TDataFile& operator=(const TDataFile&) = delete;

  /// What the class can do with files; the base reads only.
  virtual TDataFileCapabilities Capabilities() const { return {dfcRead}; }
  /// A new object of the same class with the given owner.
  virtual std::unique_ptr<TDataFile> CreateCopy(TPersistent* owner) const;

  /// Remember the file name without its folder, open the file (shared for reading) and load it.
  virtual void LoadFromFile(const std::string& fileName);
  /// Remember the file name without its folder, create the file and save into it.
  virtual void SaveToFile(const std::string& fileName);
  virtual void LoadFromStream(TStream* stream) = 0;
  /// The base fails an assertion: "Export for <class> to <stream class> not available."
  virtual void SaveToStream(TStream* stream);

  const std::string& ResourceName() const { return resourceName_; }
  void SetResourceName(const std::string& name) { resourceName_ = name; }

 protected:
  TPersistent* GetOwner() const override { return owner_; }

 private:
  TPersistent* owner_;
  std::string resourceName_;
};
