#include "glstage/Source/Base/ApplicationFileIO.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"

std::unique_ptr<TStream> OpenFileStream(const std::string& fileName, uint16_t mode) {
  if (mode == fmCreate || FileExists(fileName)) return std::make_unique<TFileStream>(fileName, mode);
  throw Exception("File not found: \"" + fileName + "\"");
}
