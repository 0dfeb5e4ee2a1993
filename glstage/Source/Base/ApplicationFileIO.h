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
