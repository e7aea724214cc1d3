#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace harvelo {

// The last lines a child wrote on standard error, at most `capacity` bytes of them: a tool says
// what went wrong last, and a child that writes without end must not grow the service's memory.
class LineTail {
  public:
    static constexpr std::size_t default_capacity = 4096;

    explicit LineTail(std::size_t capacity = default_capacity) : capacity_{capacity} {}

    // Adds a line; the oldest whole lines go while the text is over capacity, and a single line
    // longer than the capacity keeps only its end, from a whole character on.
    void add(std::string_view line);
    // The kept lines, each ended by a line feed.
    const std::string& text() const { return text_; }

  private:
    std::size_t capacity_;
    std::string text_;
};

}  // namespace harvelo
