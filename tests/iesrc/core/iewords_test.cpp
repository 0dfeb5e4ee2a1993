// Dialog words: the English row, every language's row and script, the fallback to English and
// the language of the system locale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/iewords.h"

namespace {

// Expected English row, one entry per word index from 0 to 145; some captions repeat ("Value" sits
// at 11 and again at 103), so every check compares by index, never by text.
const char* const kEnglishWords[146] = {
    "Preview", "Original", "Result", "OK", "Cancel", "Lock preview", "Copy Result to Original",
    "Contrast", "Brightness", "Hue", "Saturation", "Value", "Base color", "New color", "Luminosity",
    "Red", "Green", "Blue", "Filter values", "Presets", "Divisor", "Load", "Save", "Equalization",
    "Threshold", "Equalize", "Histogram", "Gray", "Light", "Left", "Top", "Width", "Height",
    "Color", "Original image quantity", "Lens", "Refraction", "Parameters Preview", "Quality",
    "DCT method", "Smoothing factor", "Gray scale", "Optimal Huffman", "Original size",
    "Compressed size", "Advanced", "Progressive", "Compression", "Image index", "Photometric",
    "Scanned document info", "Name", "Description", "Page name", "Page number", "of",
    "Horiz. Position (inch)", "Vert. Position (inch)", "Colors", "Transparent", "Transparent color",
    "Interlaced", "Background", "Horiz. Position", "Vert. Position", "Delay time", "Filter", "Wave",
    "Amplitude", "Wave length", "Phase", "Reflective", "User filter", "Morphing filters",
    "Window size", "Maximum", "Minimum", "Opening", "Closing", "Rotate", "Flip", "Horizontal",
    "Vertical", "Frequency domain image", "Select the region to clean", "Clear", "Reset", "Animate",
    "Load filter", "Save filter", "Bump map", "Print", "Margins", "inches", "Right", "Bottom",
    "Position", "Size", "Normal", "Fit to page", "Stretch to page", "Specified size",
    "Gamma correction", "Value", "Print Setup", "Left Margin", "Top Margin", "Right Margin",
    "Bottom Margin", "Location/size", "Top Left", "Top Center", "Top Right", "Center Left",
    "Center", "Center Right", "Bottom Left", "Bottom Center", "Bottom Right", "Close", "Apply",
    "Measure Units", "Units", "Rate", "All graphics", "Video for Windows", "File", "Mem",
    "Automatically updates your preview with the changes you have selected", "Print All",
    "Print Selected", "Common Graphic Files", "All Files", "HSV", "HSL", "RGB", "FFT", "Sharpen",
    "Channels", "pixel", "frames", "bit", "byte", "dpi", "KB", "Fit",
};
// word, English caption
const std::pair<int, const char*> kDialogCaptions[] = {
    {37, "Parameters Preview"}, {1, "Original"}, {2, "Result"}, {3, "OK"}, {4, "Cancel"},
    {0, "Preview"}, {5, "Lock preview"}, {120, "Apply"}, {38, "Quality"}, {39, "DCT method"},
    {40, "Smoothing factor"}, {42, "Optimal Huffman"}, {46, "Progressive"}, {45, "Advanced"},
    {43, "Original size"}, {44, "Compressed size"}, {47, "Compression"}, {48, "Image index"},
    {49, "Photometric"}, {50, "Scanned document info"}, {51, "Name"}, {52, "Description"},
    {53, "Page name"}, {54, "Page number"}, {55, "of"}, {56, "Horiz. Position (inch)"},
    {57, "Vert. Position (inch)"}, {58, "Colors"}, {59, "Transparent"}, {60, "Transparent color"},
    {61, "Interlaced"}, {62, "Background"}, {63, "Horiz. Position"}, {64, "Vert. Position"},
    {65, "Delay time"}, {66, "Filter"}, {123, "Rate"},
};

// Code points of a UTF-8 text; nullopt when it is not valid UTF-8.
std::optional<std::vector<char32_t>> DecodeUtf8(const std::string& text) {
  // Walks the text one sequence at a time, reading a lead byte, its continuation bytes and
  // appending the assembled code point.
  std::vector<char32_t> result;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the count of continuation bytes: 110xxxxx one, 1110xxxx two,
    // 11110xxx three; a stray continuation byte or a byte of 0xF8 and above gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // For a multi-byte sequence the last continuation byte must lie inside the text: a lone 0xC3
    // at i = 0 of a one-byte text gives 0 + 1 >= 1 and fails, while the +1 added for ASCII keeps
    // the check from ever firing on a single byte.
    if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) return std::nullopt;
    // The mask keeps only the payload bits of the lead byte (0x1F, 0x0F or 0x07); for C3 A9 this
    // gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      // Each continuation byte must have the form 10xxxxxx, or the whole text is rejected.
      if ((d >> 6) != 2) return std::nullopt;
      cp = (cp << 6) | (d & 0x3F);
    }
    result.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return result;
}

enum class Script { Latin, Greek, Cyrillic, Arabic, Japanese, Han, Hangul };

// Each script is a set of code point blocks; Latin takes ASCII letters and 0xC0 to 0x24F minus
// 0xD7 and 0xF7, the multiplication and division signs, and Japanese is kana plus the CJK
// ideograph block, so it covers all of Han.
bool InScript(char32_t c, Script script) {
  switch (script) {
    case Script::Latin: return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
    case Script::Greek: return (c >= 0x370 && c <= 0x3FF) || (c >= 0x1F00 && c <= 0x1FFF);
    case Script::Cyrillic: return c >= 0x400 && c <= 0x4FF;
    case Script::Arabic: return (c >= 0x600 && c <= 0x6FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
    case Script::Japanese: return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF);
    case Script::Han: return c >= 0x4E00 && c <= 0x9FFF;
    case Script::Hangul: return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF);
  }
  return false;
}

// Han is left out of the loop because the Japanese range already includes it; digits, spaces and
// punctuation belong to no script here, so they pass in every row.
bool IsLetterOfAnyScript(char32_t c) {
  for (Script s : {Script::Latin, Script::Greek, Script::Cyrillic, Script::Arabic, Script::Japanese,
                   Script::Hangul}) {
    if (InScript(c, s)) return true;
  }
  return false;
}

// Pairs a language with the script its words must be written in.
struct LanguageRow {
  TMsgLanguage Language;
  Script Writing;
};

// One entry per built-in language, twenty in all; msUser and msSystem are absent and are checked
// by their own tests below.
constexpr LanguageRow kRows[] = {
    {msEnglish, Script::Latin},    {msItalian, Script::Latin},   {msGerman, Script::Latin},
    {msSpanish, Script::Latin},    {msFrench, Script::Latin},    {msPortuguese, Script::Latin},
    {msGreek, Script::Greek},      {msRussian, Script::Cyrillic}, {msDutch, Script::Latin},
    {msSwedish, Script::Latin},    {msPolish, Script::Latin},    {msJapanese, Script::Japanese},
    {msCzech, Script::Latin},      {msFinnish, Script::Latin},   {msFarsi, Script::Arabic},
    {msChinese, Script::Han},      {msChineseTraditional, Script::Han}, {msDanish, Script::Latin},
    {msTurkish, Script::Latin},    {msKorean, Script::Hangul},
};

// Words that may stay in Latin letters or symbols in any script: "OK", "of" (often "/"),
// colour-model and transform abbreviations and units.
const std::set<int> kScriptNeutral = {3, 55, 133, 134, 135, 136, 141, 142, 143, 144};

// Sets an environment variable for the life of the object and restores the old value.
class ScopedEnv {
 public:
  // The old value is copied into a string before setenv, because the pointer getenv returns may
  // not survive a later change to the same variable; only the name's pointer is kept, so the name
  // must outlive the object, as string literals do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = std::string(old);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restoring unsets a variable that had no value before, so setenv calls the test makes later on
  // the same name are undone as well.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

// Checks both the raw table and the accessor at every index.
TEST(DialogWords, EnglishRowIsTheLibraryVocabulary) {
  for (int i = 0; i < LanguageWordCount; ++i) {
    EXPECT_EQ(LanguageWords[msEnglish][i], kEnglishWords[i]) << "word " << i;
    EXPECT_EQ(GetLanguageWord(static_cast<uint8_t>(i), msEnglish), kEnglishWords[i]) << "word " << i;
  }
  EXPECT_EQ(GetLanguageWord(4, msEnglish), "Cancel");
  EXPECT_EQ(GetLanguageWord(145, msEnglish), "Fit");
}

TEST(DialogWords, EnglishRowMatchesTheParametersDialogCaptions) {
  for (const auto& [index, caption] : kDialogCaptions) {
    EXPECT_EQ(GetLanguageWord(static_cast<uint8_t>(index), msEnglish), caption) << "word " << index;
  }
}

// Every word must be non-empty, unpadded, free of colons, valid UTF-8 and in its row's script;
// Polish word 123 is the one deliberate gap.
TEST(DialogWords, EveryLanguageRowIsCompleteAndInItsScript) {
  ASSERT_EQ(std::size(kRows), 20u);
  for (const LanguageRow& row : kRows) {
    int differentFromEnglish = 0;
    for (int i = 0; i < LanguageWordCount; ++i) {
      const std::string& word = LanguageWords[row.Language][i];
      const std::string where = "language " + std::to_string(row.Language) + " word " + std::to_string(i);
      // This gap is what the fallback tests below rely on.
      if (row.Language == msPolish && i == 123) {
        EXPECT_TRUE(word.empty()) << where;
        continue;
      }
      ASSERT_FALSE(word.empty()) << where;
      EXPECT_EQ(word, TrimAnsi(word)) << where;
      EXPECT_EQ(word.find(':'), std::string::npos) << where << ": a dialog appends its own colon";
      const auto points = DecodeUtf8(word);
      ASSERT_TRUE(points.has_value()) << where << ": not UTF-8";
      bool hasOwnScript = false;
      for (char32_t c : *points) {
        if (InScript(c, row.Writing)) hasOwnScript = true;
        // Latin-script rows hold no letters of another script.
        if (row.Writing == Script::Latin) {
          EXPECT_FALSE(IsLetterOfAnyScript(c) && !InScript(c, Script::Latin)) << where;
        }
      }
      // One character of the row's own script anywhere in the word is enough to pass.
      if (row.Writing != Script::Latin && !kScriptNeutral.count(i)) {
        EXPECT_TRUE(hasOwnScript) << where << ": " << word;
      }
      if (word != kEnglishWords[i]) ++differentFromEnglish;
    }
    if (row.Language != msEnglish) {
      // More than 90 of the 146 words must differ from English, so a row left mostly untranslated
      // fails; the English row itself is skipped.
      EXPECT_GT(differentFromEnglish, 90) << "language " << int(row.Language);
    }
  }
}

// Kana are counted over every character of every Japanese word, so more than 200 shows the row is
// not ideographs alone; more than 80 entries must also differ between the Simplified and
// Traditional rows.
TEST(DialogWords, JapaneseUsesKanaAndTheTwoChineseRowsDiffer) {
  int kana = 0;
  int differing = 0;
  for (int i = 0; i < LanguageWordCount; ++i) {
    const auto points = DecodeUtf8(LanguageWords[msJapanese][i]);
    ASSERT_TRUE(points.has_value());
    for (char32_t c : *points) kana += c >= 0x3040 && c <= 0x30FF;
    differing += LanguageWords[msChinese][i] != LanguageWords[msChineseTraditional][i];
  }
  EXPECT_GT(kana, 200);
  EXPECT_GT(differing, 80);
  // A few characters that only one of the two writings uses.
  EXPECT_EQ(GetLanguageWord(0, msChinese), "预览");
  EXPECT_EQ(GetLanguageWord(0, msChineseTraditional), "預覽");
}

// An empty entry reads as the English word of the same index, while neighbouring filled entries
// keep their own words.
TEST(DialogWords, EmptyEntriesFallBackToEnglish) {
  EXPECT_TRUE(LanguageWords[msPolish][123].empty());
  EXPECT_EQ(GetLanguageWord(123, msPolish), "Rate");
  EXPECT_EQ(GetLanguageWord(122, msPolish), "Jednostki");

  const std::string german = LanguageWords[msGerman][10];
  // The table is shared by all tests, so the German word is saved first and stored back after the
  // check.
  SetLanguageWord(msGerman, 10, "");
  EXPECT_EQ(GetLanguageWord(10, msGerman), "Saturation");
  SetLanguageWord(msGerman, 10, german);
  EXPECT_EQ(GetLanguageWord(10, msGerman), "Sättigung");
}

// The user row reads as English until a word is stored, and storing an empty word returns it to
// the English fallback.
TEST(DialogWords, UserRowHoldsWhatTheApplicationStores) {
  EXPECT_EQ(GetLanguageWord(7, msUser), "Contrast");
  SetLanguageWord(msUser, 7, "Kontrastas");
  EXPECT_EQ(GetLanguageWord(7, msUser), "Kontrastas");
  SetLanguageWord(msUser, 7, "");
  EXPECT_EQ(GetLanguageWord(7, msUser), "Contrast");
}

// Index 146 is one past the last word: the store is dropped, and reads give an empty string rather
// than English, for any language.
TEST(DialogWords, OutOfRangeIndexIsIgnored) {
  SetLanguageWord(msEnglish, 146, "x");
  EXPECT_EQ(GetLanguageWord(146, msEnglish), "");
  EXPECT_EQ(GetLanguageWord(255, msGerman), "");
}

TEST(DialogWords, LocaleNamesMapToLanguages) {
  // As these cases show, the language part before '_' or '-' picks the row, with codeset and
  // modifier ignored; for zh, TW, HK, MO or Hant selects Traditional and anything else Simplified,
  // while C, POSIX, empty and languages without a row, such as hu or sr, give English.
  const std::pair<const char*, TMsgLanguage> cases[] = {
      {"pl_PL", msPolish},          {"pl_PL.UTF-8", msPolish},
      {"zh_TW", msChineseTraditional}, {"zh_TW.UTF-8", msChineseTraditional},
      {"zh_HK", msChineseTraditional}, {"zh_MO.UTF-8", msChineseTraditional},
      {"zh-Hant-TW", msChineseTraditional}, {"zh_CN.UTF-8", msChinese},
      {"zh_SG", msChinese},         {"zh", msChinese},
      {"C", msEnglish},             {"POSIX", msEnglish},
      {"C.UTF-8", msEnglish},       {"", msEnglish},
      {"en_GB.UTF-8", msEnglish},   {"hu_HU.UTF-8", msEnglish},
      {"de_AT.ISO-8859-1@euro", msGerman}, {"de-DE", msGerman},
      {"pt_BR", msPortuguese},      {"el_GR.UTF-8", msGreek},
      {"ru_RU.KOI8-R", msRussian},  {"fa_IR", msFarsi},
      {"ja_JP.eucJP", msJapanese},  {"ko_KR.UTF-8", msKorean},
      {"cs_CZ", msCzech},           {"da_DK", msDanish},
      {"fi_FI", msFinnish},         {"fr_CA", msFrench},
      {"it_IT", msItalian},         {"nl_BE", msDutch},
      {"sv_SE", msSwedish},         {"tr_TR", msTurkish},
      {"es_MX", msSpanish},         {"sr_RS@latin", msEnglish},
  };
  for (const auto& [name, language] : cases) {
    EXPECT_EQ(MsgLanguageFromLocaleName(name), language) << name;
  }
}

TEST(DialogWords, SystemLanguageFollowsTheMessageLocale) {
  // All three variables are cleared first so the test starts from the C locale whatever the
  // machine has; the setenv calls below are undone when these objects end.
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", nullptr);
  ScopedEnv lang("LANG", nullptr);
  EXPECT_EQ(SystemLocaleName(), "C");
  EXPECT_EQ(GetLanguageWord(0, msSystem), "Preview");

  // The sequence shows the precedence: LANG alone gives German, LC_MESSAGES overrides it with
  // Polish, and LC_ALL overrides both.
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(GetLanguageWord(0, msSystem), "Vorschau");
  setenv("LC_MESSAGES", "pl_PL.UTF-8", 1);
  EXPECT_EQ(SystemLocaleName(), "pl_PL.UTF-8");
  EXPECT_EQ(GetLanguageWord(0, msSystem), "Podgląd");
  // The Polish row has no word 123: the system language falls back to English as well.
  EXPECT_EQ(GetLanguageWord(123, msSystem), "Rate");
  setenv("LC_ALL", "zh_HK.UTF-8", 1);
  EXPECT_EQ(GetLanguageWord(0, msSystem), "預覽");
  // A locale whose language has no row gives English.
  setenv("LC_ALL", "hu_HU.UTF-8", 1);
  EXPECT_EQ(GetLanguageWord(4, msSystem), "Cancel");
}

// Only Greek, Russian and Farsi have a character set of their own in the table, and only Farsi
// names a font; every other language has 1 and an empty font name.
TEST(DialogWords, CharacterSetTable) {
  for (int language = 0; language < MsgLanguageCount; ++language) {
    const TIELANGUAGECHARINFO& info = LanguageCharInfo[language];
    switch (language) {
      case msGreek: EXPECT_EQ(info.CharSet, 161); break;
      case msRussian: EXPECT_EQ(info.CharSet, 204); break;
      case msFarsi: EXPECT_EQ(info.CharSet, 178); break;
      default: EXPECT_EQ(info.CharSet, 1) << language;
    }
    EXPECT_EQ(std::string(info.FontName), language == msFarsi ? "Tahoma" : "") << language;
  }
}
