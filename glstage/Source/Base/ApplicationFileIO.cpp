/*
 * Gives TDataFile its file-level loading and saving: each records the bare file name, opens
 * through OpenFileStream and hands the stream to the virtual stream methods.
 */
#include "glstage/Source/Base/ApplicationFileIO.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"

std::unique_ptr<TStream> OpenFileStream(const std::string& fileName, uint16_t mode) {
  // fmCreate skips the existence test, so saving can make a new file; every other mode raises when
  // the file is missing.
  if (mode == fmCreate || FileExists(fileName)) return std::make_unique<TFileStream>(fileName, mode);
  throw Exception("File not found: \"" + fileName + "\"");
}

bool FileIOExists(const std::string& fileName) { return FileExists(fileName); }

bool FileIOHooksInstalled() { return false; }

std::unique_ptr<TDataFile> TDataFile::CreateCopy(TPersistent* owner) const {
  std::unique_ptr<TPersistent> created = ClassType().Create(owner);
  auto* copy = dynamic_cast<TDataFile*>(created.get());
  // `created` keeps ownership until the cast succeeds, so an object of a non-TDataFile class is
  // freed and null is returned.
  if (copy == nullptr) return nullptr;
  created.release();
  return std::unique_ptr<TDataFile>(copy);
}

void TDataFile::LoadFromFile(const std::string& fileName) {
  resourceName_ = ExtractFileName(fileName);
  std::unique_ptr<TStream> stream = OpenFileStream(fileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(stream.get());
}

void TDataFile::SaveToFile(const std::string& fileName) {
  resourceName_ = ExtractFileName(fileName);
  std::unique_ptr<TStream> stream = OpenFileStream(fileName, fmCreate);
  SaveToStream(stream.get());
}

void TDataFile::SaveToStream(TStream* stream) {
  Assert(false, "Export for " + ClassName() + " to " + stream->ClassName() + " not available.");
}
