#pragma once
// Definitions shared by the whole image library: the dialog languages and their word table,
// the grey weights, the dialog background style and the library's version text.
#include <cstdint>
#include <string>

// The language of the library's dialogs; msSystem follows the system locale, msUser is a row
// the application fills itself.
enum TMsgLanguage : uint8_t {
  msSystem,
  msEnglish,
  msItalian,
  msGerman,
  msSpanish,
  msFrench,
  msPortuguese,
  msGreek,
  msRussian,
  msDutch,
  msSwedish,
  msPolish,
  msJapanese,
  msCzech,
  msFinnish,
  msFarsi,
  msChinese,
  msChineseTraditional,
  msDanish,
  msTurkish,
  msKorean,
  msUser
};

constexpr int MsgLanguageCount = 22;
constexpr int LanguageWordCount = 146;

// The dialog words, one row per TMsgLanguage and one column per word index, as UTF-8 texts.
// Empty until start-up fills rows msEnglish..msKorean; read through GetLanguageWord.
extern std::string LanguageWords[MsgLanguageCount][LanguageWordCount];

// Character set and font a language's dialogs need (font empty: the dialog's own).
struct TIELANGUAGECHARINFO {
  int32_t CharSet;
  const char* FontName;
};
extern const TIELANGUAGECHARINFO LanguageCharInfo[MsgLanguageCount];

// Weights in percent of every colour-to-grey conversion: (R*21 + G*71 + B*8) / 100.
extern int32_t GrayWeightRed;
extern int32_t GrayWeightGreen;
extern int32_t GrayWeightBlue;

// Filters of stretched drawing and resampling; rfNone draws the nearest pixel.
enum TResampleFilter : uint8_t {
  rfNone,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB
};

// Background of the library's dialogs: 0 plain, 1 grey stripes, 2 brushed metal.
extern uint8_t DialogBackgroundStyle;

constexpr const char* LibraryVersionText = "3.0.3";

// Start-up and shutdown hooks of this unit (run by StaticInitialize/StaticFinalize only).
void InitGrayWeights();
void FinalizeDefs();
