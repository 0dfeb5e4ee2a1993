# Turns the per-language word files into one C++ source, so start-up reads no files.
# Usage: cmake -DWORDS_DIR=<folder> -DOUTPUT=<file.cpp> -P GenerateWordTable.cmake
# Each file holds 146 lines in UTF-8: line n+1 is word n, an empty line an empty entry.

set(languages english italian german spanish french portuguese greek russian dutch swedish polish
    japanese czech finnish farsi chinese chinesetraditional danish turkish korean)
set(word_count 146)

set(out "// Generated from iesrc/core/iewords/*.txt by GenerateWordTable.cmake; edit the word files instead.\n")
string(APPEND out "#include \"iesrc/core/iewords.h\"\n\n")
string(APPEND out "const char* const IEWordTable[IEWordLanguageCount][IEWordCount] = {\n")
foreach(lang ${languages})
  set(file "${WORDS_DIR}/${lang}.txt")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "word file missing: ${file}")
  endif()
  file(READ "${file}" content)
  # List splitting below would break on these; the words never need them.
  if(content MATCHES "[;\\\\\"\r]")
    message(FATAL_ERROR "${file}: words must not contain ';', '\\', '\"' or CR")
  endif()
  string(REGEX MATCHALL "[^\n]*\n" lines "${content}")
  list(LENGTH lines n)
  if(NOT n EQUAL word_count)
    message(FATAL_ERROR "${file}: ${n} lines, expected ${word_count} (every line ends with a newline)")
  endif()
  string(APPEND out "  {  // ${lang}\n")
  foreach(line ${lines})
    string(REGEX REPLACE "\n$" "" word "${line}")
    string(APPEND out "    \"${word}\",\n")
  endforeach()
  string(APPEND out "  },\n")
endforeach()
string(APPEND out "};\n")

# Rewrite only on change, so an unchanged table does not rebuild.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL out)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${out}")
