/*
 * Checks that a multipart/form-data body yields the same parts however its bytes arrive. parse()
 * feeds a body to a fresh MultipartParser in pieces of a given size, the parser calls back into a
 * Collector, and the Collector builds the list of Part values that the test compares with the
 * expected one. The calls must come in the order on_part, on_data, on_part_end, since the last two
 * act on the newest part. Two further tests cover the bound on a header block and the reading of
 * the boundary from a Content-Type value.
 */
#include "http/multipart.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace harvelo::http {
namespace {

struct Part {
    std::string name;
    std::optional<std::string> filename;
    std::string data;
    bool ended = false;
    bool operator==(const Part&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. It prints the size
// of the data, not the data, which can hold a zero byte and run to 3,020 bytes.
void PrintTo(const Part& part, std::ostream* out) {
    *out << "{" << part.name << ", " << part.filename.value_or("(none)") << ", " << part.data.size()
         << " bytes, " << (part.ended ? "ended" : "open") << "}";
}

class Collector final : public PartHandler {
  public:
    std::vector<Part> parts;
    void on_part(const PartHeader& header) override {
        parts.push_back({header.name, header.filename, {}, false});
    }
    void on_data(std::string_view bytes) override { parts.back().data.append(bytes); }
    void on_part_end() override { parts.back().ended = true; }
};

struct Outcome {
    std::vector<Part> parts;
    bool ok;
    bool finished;
};

// Feeds `body` in pieces of `piece` bytes.
Outcome parse(const std::string& body, std::size_t piece) {
    MultipartParser parser{"XyZ"};
    Collector collector;
    bool ok = true;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        // Keeps the answer of the last feed alone, so a body refused midway counts as refused only
        // if the parser also returns false for the pieces after it.
        ok = parser.feed(std::string_view{body}.substr(at, piece), collector);
    }
    return {collector.parts, ok, parser.finished()};
}

// The explicit length 17 keeps the zero byte inside the content, where the literal would otherwise
// end. The content closes with CR LF and one dash, right before the real delimiter's own CR LF, so
// a parser that has matched three bytes must hand them on as data and start matching again.
TEST(Multipart, PartsAreTheSameWhateverTheFeedingPieces) {
    // Near-misses of the delimiter inside the content.
    const std::string binary =
        std::string{"a\r\n--XyQ\r\0b\r\n--Xy", 17} + std::string(3000, 'q') + "\r\n-";
    struct Case {
        const char* name;
        std::string body;
        std::vector<Part> parts;
        bool ok;
        bool finished;
    };
    // In the second case a single backslash before an ordinary character stays and a doubled one
    // becomes one, so both spellings give the same file name. The junk case expects its part to be
    // ended although the delimiter line is then refused.
    const Case cases[] = {
        {"two fields and a file",
         "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"format\"\r\n\r\nmp3\r\n"
         "--XyZ\r\ncontent-disposition: form-data; name=file; filename=\"a \\\"b\\\".wav\"\r\n"
         "Content-Type: audio/wav\r\n\r\n" +
             binary + "\r\n--XyZ--\r\nepilogue",
         {{"format", std::nullopt, "mp3", true}, {"file", "a \"b\".wav", binary, true}},
         true,
         true},
        {"file names with backslashes, escaped and not",
         "--XyZ\r\nContent-Disposition: form-data; name=\"a\"; filename=\"C:\\x\\y.wav\"\r\n\r\n"
         "1\r\n--XyZ\r\nContent-Disposition: form-data; name=\"b\"; "
         "filename=\"C:\\\\x\\\\y.wav\"\r\n\r\n2\r\n--XyZ--",
         {{"a", "C:\\x\\y.wav", "1", true}, {"b", "C:\\x\\y.wav", "2", true}},
         true,
         true},
        {"delimiter at the very start, padding after it, empty part",
         "--XyZ  \r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\r\n--XyZ--",
         {{"a", std::nullopt, "", true}},
         true,
         true},
        {"a part without headers",
         "--XyZ\r\n\r\nbare\r\n--XyZ--",
         {{"", std::nullopt, "bare", true}},
         true,
         true},
        {"body cut inside a part",
         "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\npartial data",
         {{"file", std::nullopt, "partial", false}},
         true,
         false},
        {"junk after a delimiter",
         "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZjunk\r\n",
         {{"a", std::nullopt, "1", true}},
         false,
         false},
        {"header line without colon",
         "--XyZ\r\nnot a header\r\n\r\nx\r\n--XyZ--",
         {},
         false,
         false},
    };
    for (const auto& c : cases) {
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, c.body.size()}) {
            SCOPED_TRACE(std::string{c.name} + ", pieces of " + std::to_string(piece));
            auto outcome = parse(c.body, piece);
            if (c.name == std::string{"body cut inside a part"}) {
                // What was surely not a delimiter has been handed on; the rest is held back.
                ASSERT_EQ(outcome.parts.size(), 1u);
                // How much is held back may differ with the piece size, so any beginning of the
                // twelve bytes passes, even an empty one.
                EXPECT_TRUE(std::string{"partial data"}.starts_with(outcome.parts[0].data));
                EXPECT_FALSE(outcome.parts[0].ended);
            } else {
                EXPECT_EQ(outcome.parts, c.parts);
            }
            EXPECT_EQ(outcome.ok, c.ok);
            EXPECT_EQ(outcome.finished, c.finished);
        }
    }
}

TEST(Multipart, HeaderBlocksAreBounded) {
    MultipartParser parser{"b"};
    Collector collector;
    EXPECT_TRUE(parser.feed("--b\r\nX-Long: ", collector));
    // No line end ever arrives, so the refusal has to come from the size of the unfinished header.
    EXPECT_FALSE(parser.feed(std::string(20000, 'a'), collector));
}

TEST(Multipart, BoundaryFromContentType) {
    struct Case {
        const char* content_type;
        std::optional<std::string> boundary;
    };
    const Case cases[] = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"Multipart/Form-Data;boundary=\"a b;c\"", "a b;c"},
        {"multipart/form-data; charset=utf-8; BOUNDARY=----x", "----x"},
        {"multipart/form-data", std::nullopt},
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/mixed; boundary=abc", std::nullopt},
        {"application/json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(multipart_boundary(c.content_type), c.boundary) << c.content_type;
    }
}

}  // namespace
}  // namespace harvelo::http
