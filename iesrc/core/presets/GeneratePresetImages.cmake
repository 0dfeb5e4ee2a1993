# Turns the preset pictures into one C++ source of constant bytes, so start-up reads no files.
# Usage: cmake -DPRESETS_DIR=<folder> -DOUTPUT=<file.cpp> -P GeneratePresetImages.cmake

set(names preset1 preset2 preset3 preset4)

set(out "// Generated from iesrc/core/presets/*.png by GeneratePresetImages.cmake; edit the pictures instead.\n")
string(APPEND out "#include \"iesrc/core/iepresetim.h\"\n\nnamespace {\n\n")
set(table "")
foreach(name ${names})
  set(file "${PRESETS_DIR}/${name}.png")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "preset picture missing: ${file}")
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of 16 bytes.
  set(b "0x[0-9a-f][0-9a-f],")
  string(REGEX REPLACE "(${b}${b}${b}${b}${b}${b}${b}${b}${b}${b}${b}${b}${b}${b}${b}${b})" "\\1\n" bytes "${bytes}")
  string(APPEND out "const uint8_t k_${name}[${size}] = {\n${bytes}\n};\n\n")
  string(APPEND table "    {k_${name}, ${size}},\n")
endforeach()
string(APPEND out "}  // namespace\n\n")
string(APPEND out "const TIEPresetPicture PresetPictures[PresetImageCount] = {\n${table}};\n")

# Rewrite only on change, so unchanged pictures do not rebuild.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL out)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${out}")
