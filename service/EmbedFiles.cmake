# cmake -DOUTPUT=<header> "-DFILES=<name>=<file>;..." -P EmbedFiles.cmake writes a header
# that defines, for each name, a std::string_view constant holding the file's bytes.
# Every byte is written as an escape, so any file (any text, any encoding) embeds as it is.
set(text "#pragma once\n\n// Made by EmbedFiles.cmake from the files it names; not to be edited.\n\n#include <string_view>\n\nusing namespace std::string_view_literals;\n")
string(REPEAT "\\\\x[0-9a-f][0-9a-f]" 24 line_of_escapes)
foreach(entry IN LISTS FILES)
  string(FIND "${entry}" "=" split)
  string(SUBSTRING "${entry}" 0 ${split} name)
  math(EXPR from "${split} + 1")
  string(SUBSTRING "${entry}" ${from} -1 file)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "(${line_of_escapes})" "\\1\"\n    \"" escaped "${escaped}")
  get_filename_component(file_name "${file}" NAME)
  string(APPEND text "\n// ${file_name}\ninline constexpr std::string_view ${name} =\n    \"${escaped}\"sv;\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
