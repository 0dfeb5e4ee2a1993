/*
 * Copies each language's row of the compiled word table into the language word store through
 * SetLanguageWord. A shared loop does the work, each per-language function passes it one language,
 * and FillAllWords calls all twenty. Calling a fill function again stores the same words again.
 */
#include "iesrc/core/iewords.h"

#include "iesrc/core/hyieutils.h"

namespace {

// Stores one language's row, indices ascending; empty entries stay unstored.
void FillWords(TMsgLanguage language) {
  // The row is the language's offset from msEnglish, so the language must lie between msEnglish
  // and msKorean, and row 0 is English.
  const char* const* row = IEWordTable[language - msEnglish];
  for (int index = 0; index < IEWordCount; ++index) {
    // The index is cast to uint8_t, which holds it unchanged only while IEWordCount is at most
    // 256.
    if (row[index][0] != '\0') SetLanguageWord(language, static_cast<uint8_t>(index), row[index]);
  }
}

}  // namespace

void FillWordsEnglish() { FillWords(msEnglish); }
void FillWordsItalian() { FillWords(msItalian); }
void FillWordsGerman() { FillWords(msGerman); }
void FillWordsSpanish() { FillWords(msSpanish); }
void FillWordsFrench() { FillWords(msFrench); }
void FillWordsPortuguese() { FillWords(msPortuguese); }
void FillWordsGreek() { FillWords(msGreek); }
void FillWordsRussian() { FillWords(msRussian); }
void FillWordsDutch() { FillWords(msDutch); }
void FillWordsSwedish() { FillWords(msSwedish); }
void FillWordsPolish() { FillWords(msPolish); }
void FillWordsJapanese() { FillWords(msJapanese); }
void FillWordsCzech() { FillWords(msCzech); }
void FillWordsFinnish() { FillWords(msFinnish); }
void FillWordsFarsi() { FillWords(msFarsi); }
void FillWordsChinese() { FillWords(msChinese); }
void FillWordsChineseTraditional() { FillWords(msChineseTraditional); }
void FillWordsDanish() { FillWords(msDanish); }
void FillWordsTurkish() { FillWords(msTurkish); }
void FillWordsKorean() { FillWords(msKorean); }

void FillAllWords() {
  FillWordsEnglish();
  FillWordsItalian();
  FillWordsGerman();
  FillWordsSpanish();
  FillWordsFrench();
  FillWordsPortuguese();
  FillWordsGreek();
  FillWordsRussian();
  FillWordsDutch();
  FillWordsSwedish();
  FillWordsPolish();
  FillWordsJapanese();
  FillWordsCzech();
  FillWordsFinnish();
  FillWordsFarsi();
  FillWordsChinese();
  FillWordsChineseTraditional();
  FillWordsDanish();
  FillWordsTurkish();
  FillWordsKorean();
}
