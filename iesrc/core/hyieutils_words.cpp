// Dialog words: store, lookup with the English fallback, and the system language.
#include <cstdlib>

#include "iesrc/core/hyieutils.h"

namespace {

struct LocaleLanguage {
  const char* Code;  // ISO 639-1 language code of a locale name
  TMsgLanguage Language;
};

// Chinese is decided apart, by its region or script.
constexpr LocaleLanguage kLocaleLanguages[] = {
    {"cs", msCzech},  {"da", msDanish},  {"de", msGerman},     {"el", msGreek},
    {"en", msEnglish}, {"es", msSpanish}, {"fi", msFinnish},   {"fr", msFrench},
    {"it", msItalian}, {"ja", msJapanese}, {"ko", msKorean},   {"nl", msDutch},
    {"pl", msPolish}, {"pt", msPortuguese}, {"ru", msRussian}, {"sv", msSwedish},
    {"tr", msTurkish}, {"fa", msFarsi},
};

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

void SetLanguageWord(TMsgLanguage language, uint8_t index, const std::string& text) {
  if (language >= MsgLanguageCount || index >= LanguageWordCount) return;
  LanguageWords[language][index] = text;
}

std::string GetLanguageWord(uint8_t index, TMsgLanguage language) {
  if (index >= LanguageWordCount) return {};
  if (language >= MsgLanguageCount) language = msEnglish;
  // The system language falls back to English like any other: a blank caption helps nobody.
  if (language == msSystem) language = MsgLanguageFromLocaleName(SystemLocaleName());
  const std::string& word = LanguageWords[language][index];
  return word.empty() ? LanguageWords[msEnglish][index] : word;
}

TMsgLanguage MsgLanguageFromLocaleName(const std::string& localeName) {
  // language[_TERRITORY][.codeset][@modifier]; BCP 47 style "zh-Hant-TW" is taken as well.
  std::string name = localeName.substr(0, localeName.find_first_of(".@"));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  const size_t cut = name.find('_');
  const std::string language = AsciiLower(name.substr(0, cut));
  if (language == "zh") {
    const std::string rest = cut == std::string::npos ? std::string() : AsciiLower(name.substr(cut));
    const bool traditional = rest.find("_tw") != std::string::npos ||
                             rest.find("_hk") != std::string::npos ||
                             rest.find("_mo") != std::string::npos ||
                             rest.find("_hant") != std::string::npos;
    return traditional ? msChineseTraditional : msChinese;
  }
  for (const LocaleLanguage& entry : kLocaleLanguages) {
    if (language == entry.Code) return entry.Language;
  }
  return msEnglish;
}

std::string SystemLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "C";
}
