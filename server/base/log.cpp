/*
 * Copies the line to append its line feed, then passes both to one fwrite.
 */
#include "base/log.hpp"

namespace harvelo {

void write_line(std::FILE* stream, std::string_view line) {
    std::string whole{line};
    whole.push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}

}  // namespace harvelo
