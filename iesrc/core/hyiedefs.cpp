#include "iesrc/core/hyiedefs.h"

std::string LanguageWords[MsgLanguageCount][LanguageWordCount];

// Greek, Russian and Farsi captions need their own character sets (Farsi also its font).
const TIELANGUAGECHARINFO LanguageCharInfo[MsgLanguageCount] = {
    {1, ""},   {1, ""},   {1, ""}, {1, ""},        {1, ""}, {1, ""}, {1, ""}, {161, ""},
    {204, ""}, {1, ""},   {1, ""}, {1, ""},        {1, ""}, {1, ""}, {1, ""}, {178, "Tahoma"},
    {1, ""},   {1, ""},   {1, ""}, {1, ""},        {1, ""}, {1, ""},
};

int32_t GrayWeightRed = 0;
int32_t GrayWeightGreen = 0;
int32_t GrayWeightBlue = 0;
uint8_t DialogBackgroundStyle = 0;

void InitGrayWeights() {
  GrayWeightRed = 21;
  GrayWeightGreen = 71;
  GrayWeightBlue = 8;
  DialogBackgroundStyle = 0;
}

void FinalizeDefs() {}
