#pragma once
// JPEG 2000 pictures, JP2 files and bare code streams, through OpenJPEG: the probes, the reader
// into ie1g or ie24RGB, the writer from ie1g or ie24RGB, and the unit's start-up.
#include <cstdint>
#include <string>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/roradirio_params.h"

struct TIEProgressRec;

// The JP2 signature box (12, "jP  ", 0D0A870A) at the position; the position is restored.
bool IsJP2Stream(TStream* stream);
// A code stream's start (FF4F) followed by its image size marker (FF51); the position is restored.
bool IsJ2KStream(TStream* stream);

// Reads the JP2 file or code stream at the position: ie1g for one 1-bit sample, else ie24RGB
// (the top 8 bits of each sample). With `paramsOnly` the parameters stop after the size.
// Failures set the abort flag and raise nothing; a truncated stream keeps what decoded.
void ReadJ2000Stream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                     TIEProgressRec& progress);

// Writes an ie24RGB or ie1g bitmap at the position: `format` 0 a JP2 file, 1 a code stream.
// J2000_ColorSpace 0 writes grey, 1 and 2 RGB (plus opacity when the alpha channel is not
// full); J2000_Rate below 1 is lossy at that ratio, 1 or more lossless.
void WriteJ2000Stream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, int32_t format,
                      TIEProgressRec& progress);

// "rate=<J2000_Rate>" then " prg=lrcp" or " prg=rlcp" by J2000_ScalableBy 0 or 1: the writer's
// options, as the encoder set-up reads them.
std::string J2000OptionText(const TIOParamsVals& params);

// The YCbCr to RGB tables of the reader (each indexed by the chroma byte).
struct TIEYCbCrTables {
  int32_t CrR[256];
  int32_t CbB[256];
  int32_t CrG[256];
  int32_t CbG[256];
};
const TIEYCbCrTables& YCbCrTables();
void InitYCbCrTables();

// Start-up and shut-down rows of the library.
void InitJ2000();
void DoneJ2000();
