# Writes the station page into a C++ source as bytes, so that the program
# serves it from itself: cmake -DINPUT=station.html -DOUTPUT=WebPageData.cpp -P EmbedPage.cmake
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Made by web/EmbedPage.cmake from web/station.html; not to be edited.\n"
  "#include \"web/WebPage.h\"\n\n"
  "namespace\n{\nconst char kPage[${size} + 1] = {\n    ${bytes}'\\0'};\n}  // namespace\n\n"
  "const std::string& StationPage()\n{\n"
  "    static const std::string page(kPage, ${size});\n    return page;\n}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
