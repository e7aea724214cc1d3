/*
 * Keeps a bounded tail of text by dropping from its front.
 */
#include "process/line_tail.hpp"

namespace harvelo {
namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

void LineTail::add(std::string_view line) {
    if (line.size() >= capacity_) {
        // One byte is left for the line feed: at capacity 10, a 12-byte line is cut at 3, keeping
        // 9.
        auto cut = line.size() + 1 - capacity_;
        while (cut < line.size() && is_continuation(line[cut])) ++cut;
        text_.assign(line.substr(cut));
        text_.push_back('\n');
        return;
    }
    text_.append(line);
    text_.push_back('\n');
    std::size_t drop = 0;
    while (text_.size() - drop > capacity_) drop = text_.find('\n', drop) + 1;
    text_.erase(0, drop);
}

}  // namespace harvelo
