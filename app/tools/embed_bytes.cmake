# Writes the C++ source OUTPUT, defining `std::span<const unsigned char> harvelo::FUNCTION()`
# over the bytes of the file INPUT. Run with `cmake -DINPUT=... -DOUTPUT=... -DFUNCTION=... -P`.
file(READ "${INPUT}" hex HEX)
string(REPEAT "[0-9a-f]" 32 row)  # 16 bytes a line
string(REGEX REPLACE "(${row})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT} at build time.\n"
     "#include <span>\n\n"
     "namespace harvelo {\n"
     "namespace {\n"
     "constexpr unsigned char bytes[] = {\n${bytes}};\n"
     "}  // namespace\n\n"
     "std::span<const unsigned char> ${FUNCTION}() { return bytes; }\n\n"
     "}  // namespace harvelo\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
