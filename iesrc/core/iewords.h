#pragma once
// The dialog words of the twenty languages. The words live in iesrc/iewords/<language>.txt and
// are compiled into IEWordTable at build time; the fill procedures store them in LanguageWords.
#include "iesrc/core/hyiedefs.h"

constexpr int IEWordLanguageCount = 20;  // msEnglish .. msKorean
constexpr int IEWordCount = LanguageWordCount;

// Row r holds the words of TMsgLanguage r + 1; an empty text is an entry left empty.
extern const char* const IEWordTable[IEWordLanguageCount][IEWordCount];

// Stores every language's words, in TMsgLanguage order.
void FillAllWords();

void FillWordsEnglish();
void FillWordsItalian();
void FillWordsGerman();
void FillWordsSpanish();
void FillWordsFrench();
void FillWordsPortuguese();
void FillWordsGreek();
void FillWordsRussian();
void FillWordsDutch();
void FillWordsSwedish();
void FillWordsPolish();
void FillWordsJapanese();
void FillWordsCzech();
void FillWordsFinnish();
void FillWordsFarsi();
void FillWordsChinese();
void FillWordsChineseTraditional();
void FillWordsDanish();
void FillWordsTurkish();
void FillWordsKorean();
