// The adapter's libjpeg managers: errors (message texts, warnings counted, failures jumping back
// to the adapter), a TStream source and a TStream destination. The callbacks run inside libjpeg's
// C frames: no C++ exception may leave them, so stream failures become short reads and writes.
#include <cstdlib>
#include <cstring>
#include <new>

#include "iesrc/codecs/jpegfilt.h"

namespace {

// The linked library's message table, taken once from its standard error manager.
struct TMessageTable {
  // Built from a fresh standard manager, so the texts come from the library that is linked.
  const char* const* Texts = nullptr;
  int32_t Last = -1;
  TMessageTable() {
    jpeg_error_mgr standard{};
    jpeg_std_error(&standard);
    Texts = standard.jpeg_message_table;
    Last = standard.last_jpeg_message;
  }
};

// A function-local static, built once at the first call.
const TMessageTable& MessageTable() {
  static const TMessageTable table;
  return table;
}

// Appends to a bounded C buffer.
void Put(char* out, size_t size, size_t& at, char c) {
  // One byte is kept for the closing zero; characters past it are dropped.
  if (at + 1 < size) out[at++] = c;
}

// Never returns, as libjpeg requires of error_exit. The text goes into a plain array, since the
// jump skips destructors, and is handed to the landing site.
void JPEGErrorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JPEGErrorManager*>(cinfo->err);
  IESetAbortFlag(manager->AbortFlag);
  char text[sizeof manager->Jump.Message];
  JPEGMessageTextInto(manager->Pub.msg_code, text, sizeof text);
  IECJumpBack(&manager->Jump, text);
}

// Level -1 is a warning; trace levels are ignored. Nothing is printed: callers read num_warnings
// and WarningCode.
void JPEGEmitMessage(j_common_ptr cinfo, int level) {
  if (level != -1) return;
  auto* manager = reinterpret_cast<JPEGErrorManager*>(cinfo->err);
  ++manager->Pub.num_warnings;
  // The code of the warning itself: later trace messages overwrite msg_code.
  manager->WarningCode = manager->Pub.msg_code;
}

// Empty, so libjpeg prints nothing.
void JPEGOutputMessage(j_common_ptr) {}

void JPEGFormatMessage(j_common_ptr, char* buffer) {
  if (buffer) buffer[0] = 0;
}

// WarningCode keeps its value.
void JPEGResetErrorMgr(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
}

// ---------------------------------------------------------------------------------------------
// Source

void JPEGInitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<JPEGSourceManager*>(cinfo->src)->StartOfFile = true;
}

// Always returns TRUE, so the source never suspends. A failed or empty read yields a fake EOI; the
// abort flag is set only when this happens before any data arrived, and StartOfFile is cleared
// either way.
boolean JPEGFillInputBuffer(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<JPEGSourceManager*>(cinfo->src);
  int64_t got = 0;
  try {
    got = source->Stream->Read(source->Buffer, JPEGBufferSize);
  } catch (...) {
    got = 0;
  }
  if (got <= 0) {
    if (source->StartOfFile) IESetAbortFlag(source->AbortFlag);
    // An EOI marker closes the data wherever it ended.
    source->Buffer[0] = 0xFF;
    source->Buffer[1] = JPEG_EOI;
    got = 2;
  }
  source->Pub.next_input_byte = source->Buffer;
  source->Pub.bytes_in_buffer = static_cast<size_t>(got);
  source->StartOfFile = false;
  return TRUE;
}

// Refills through the fill_input_buffer pointer, so a replacement fill function is honoured. Past
// the end each refill yields two EOI bytes, so the loop still ends. Example: skipping 70000 with
// 65536 buffered refills once and, given a full refill, advances 4464.
void JPEGSkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = cinfo->src;
  while (count > static_cast<long>(source->bytes_in_buffer)) {
    count -= static_cast<long>(source->bytes_in_buffer);
    source->fill_input_buffer(cinfo);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<size_t>(count);
}

void JPEGTermSource(j_decompress_ptr) {}

// ---------------------------------------------------------------------------------------------
// Destination

// False when the stream took fewer bytes (or failed).
bool WriteAll(TStream* stream, const void* buffer, int64_t count) {
  try {
    return stream->Write(buffer, count) == count;
  } catch (...) {
    return false;
  }
}

// The buffer is allocated once and kept for later compressions; an allocation failure goes through
// error_exit and never returns.
void JPEGInitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JPEGDestManager*>(cinfo->dest);
  if (!dest->Buffer) dest->Buffer = static_cast<JOCTET*>(std::malloc(JPEGBufferSize));
  if (!dest->Buffer) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest->Pub.next_output_byte = dest->Buffer;
  dest->Pub.free_in_buffer = JPEGBufferSize;
}

// Called only when the buffer is full, so all of it is written. A short write sets the abort flag
// but still returns an empty buffer and TRUE, so libjpeg keeps compressing and the caller learns
// of the loss from the flag.
boolean JPEGEmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JPEGDestManager*>(cinfo->dest);
  if (!WriteAll(dest->Stream, dest->Buffer, JPEGBufferSize)) IESetAbortFlag(dest->AbortFlag);
  dest->Pub.next_output_byte = dest->Buffer;
  dest->Pub.free_in_buffer = JPEGBufferSize;
  return TRUE;
}

// Flushes the partly filled last buffer.
void JPEGTermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JPEGDestManager*>(cinfo->dest);
  const int64_t used = JPEGBufferSize - static_cast<int64_t>(dest->Pub.free_in_buffer);
  if (used > 0 && !WriteAll(dest->Stream, dest->Buffer, used)) IESetAbortFlag(dest->AbortFlag);
}

}  // namespace

// Each conversion becomes '?': '%d of %5.2f%%' becomes '? of ?%', and a lone % at the end also
// becomes '?'. An in-range code with a null text also gives Corrupted. The output always ends with
// a zero within size.
void JPEGMessageTextInto(int32_t code, char* out, size_t size) {
  if (!out || size == 0) return;
  size_t at = 0;
  const TMessageTable& table = MessageTable();
  const char* format = nullptr;
  if (code >= 0 && code <= table.Last && table.Texts) format = table.Texts[code];
  if (code == JMSG_VERSION || code == JMSG_COPYRIGHT) {
    format = "";
  } else if (!format) {
    format = "Corrupted";
  }
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      Put(out, size, at, *p);
      continue;
    }
    if (p[1] == '%') {
      Put(out, size, at, '%');
      ++p;
      continue;
    }
    // Flags, width, precision and length up to the conversion letter.
    while (p[1] && std::strchr("-+ #0123456789.lhzjtL", p[1])) ++p;
    if (p[1]) ++p;
    Put(out, size, at, '?');
  }
  out[at] = 0;
}

// Texts longer than 255 characters are cut.
std::string JPEGMessageText(int32_t code) {
  char text[256];
  JPEGMessageTextInto(code, text, sizeof text);
  return text;
}

// memset comes first so that jpeg_std_error then fills the public part, while the adapter's
// fields, WarningCode and Jump among them, stay zero.
void JPEGInitErrorManager(JPEGErrorManager& manager, bool* abortFlag) {
  std::memset(&manager, 0, sizeof manager);
  jpeg_std_error(&manager.Pub);
  manager.Pub.error_exit = JPEGErrorExit;
  manager.Pub.emit_message = JPEGEmitMessage;
  manager.Pub.output_message = JPEGOutputMessage;
  manager.Pub.format_message = JPEGFormatMessage;
  manager.Pub.reset_error_mgr = JPEGResetErrorMgr;
  manager.AbortFlag = abortFlag;
}

// An existing cinfo->src is taken to be a JPEGSourceManager made here. An empty buffer makes
// libjpeg call fill_input_buffer at its first read. bad_alloc is thrown here, outside libjpeg's
// frames.
void JPEGStreamSrc(j_decompress_ptr cinfo, TStream* stream, bool* abortFlag) {
  auto* source = reinterpret_cast<JPEGSourceManager*>(cinfo->src);
  if (!source) {
    source = static_cast<JPEGSourceManager*>(std::malloc(sizeof(JPEGSourceManager)));
    if (!source) throw std::bad_alloc();
    cinfo->src = &source->Pub;
  }
  source->Pub.init_source = JPEGInitSource;
  source->Pub.fill_input_buffer = JPEGFillInputBuffer;
  source->Pub.skip_input_data = JPEGSkipInputData;
  source->Pub.resync_to_restart = jpeg_resync_to_restart;
  source->Pub.term_source = JPEGTermSource;
  source->Pub.next_input_byte = nullptr;
  source->Pub.bytes_in_buffer = 0;
  source->Stream = stream;
  source->StartOfFile = true;
  source->AbortFlag = abortFlag;
}

// A second call frees null, which does nothing.
void JPEGFreeSrc(j_decompress_ptr cinfo) {
  std::free(cinfo->src);
  cinfo->src = nullptr;
}

// calloc leaves Buffer null, so init_destination allocates it; each call makes a new manager,
// which JPEGFreeDest releases.
void JPEGStreamDest(j_compress_ptr cinfo, TStream* stream, bool* abortFlag) {
  auto* dest = static_cast<JPEGDestManager*>(std::calloc(1, sizeof(JPEGDestManager)));
  if (!dest) throw std::bad_alloc();
  dest->Pub.init_destination = JPEGInitDestination;
  dest->Pub.empty_output_buffer = JPEGEmptyOutputBuffer;
  dest->Pub.term_destination = JPEGTermDestination;
  dest->Stream = stream;
  dest->AbortFlag = abortFlag;
  cinfo->dest = &dest->Pub;
}

// Frees the buffer before the manager that holds its pointer; a null manager is skipped.
void JPEGFreeDest(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JPEGDestManager*>(cinfo->dest);
  if (dest) std::free(dest->Buffer);
  std::free(dest);
  cinfo->dest = nullptr;
}
