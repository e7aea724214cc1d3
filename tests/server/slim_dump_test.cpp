// What the streaming reader of yt-dlp's metadata dump keeps, and what it makes of hostile shapes.
#include "ytdlp/slim_dump.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace harvelo {
namespace {

// The text is taken by value because fmemopen wants a buffer it may write to, and that buffer has
// to outlive the stream. The pointer's deleter closes the stream on return, once the reader has
// finished with it.
std::optional<nlohmann::json> slim(std::string text) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{
        fmemopen(text.data(), text.size(), "r"), &std::fclose};
    return read_slim_dump(file.get());
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) all += text;
    return all;
}

TEST(SlimDump, KeepsWhatTheRoutesReadAndNothingElse) {
    struct Case {
        std::string name;
        std::string dump;
        std::string kept;  // compact JSON; "none" when the text is not JSON
    };
    // The expected texts list members alphabetically, since nlohmann::json keeps an object's
    // members sorted by name. Lengths count bytes: an é takes two in UTF-8, so 600 of them are
    // 1200 bytes and the 500 kept are 1000. The long addresses are 8 + 1000 = 1008 bytes and are
    // dropped whole, as a shortened address would lead elsewhere.
    const Case cases[] = {
        {"only the read members, each entry with its read members",
         R"({"id":"x","title":"T","channel":"C","thumbnail":"https://t","automatic_captions":{"en":[{"url":"u"}]},
             "thumbnails":[{"url":"http://a","width":1},{"id":"2"},7,[{"url":"https://b"}]],
             "formats":[{"format_id":"18","ext":"mp4","vcodec":"avc1","height":360,"filesize":10,
                         "url":"u","fragments":[{"path":"p"}],"http_headers":{"A":"b"}},"x",{"height":720.0}]})",
         R"({"channel":"C","formats":[{"ext":"mp4","filesize":10,"format_id":"18","height":360,"vcodec":"avc1"},{"height":720.0}],"id":"x","thumbnail":"https://t","thumbnails":[{"url":"http://a"},{}],"title":"T"})"},
        {"members keep their types", R"({"title":null,"channel":5,"thumbnails":{"url":"x"}})",
         R"({"channel":5,"title":null})"},
        {"the last of two members of a name counts",
         R"({"title":"a","title":{"b":1},"channel":"c","channel":"d"})", R"({"channel":"d"})"},
        {"a dump that is not an object", "[1,2,3]", "null"},
        {"texts cut between characters", R"({"title":")" + repeated("\u00e9", 600) + R"("})",
         R"({"title":")" + repeated("\u00e9", 500) + R"("})"},
        {"an address too long is left out",
         R"({"thumbnail":"https://)" + repeated("x", 1000) + R"(","thumbnails":[{"url":"https://)" +
             repeated("y", 1000) + R"("}]})",
         R"({"thumbnails":[{}]})"},
        {"deep nesting in a member that is not read",
         R"({"x":)" + repeated("[", 100'000) + repeated("]", 100'000) + R"(,"title":"t"})",
         R"({"title":"t"})"},
        {"not JSON", R"({"title":"t")", "none"},
        {"more after the value", R"({"title":"t"} {})", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kept = slim(c.dump);
        // An empty result means the text did not parse, while a JSON null is a result of its own,
        // so "none" and "null" must stay apart.
        EXPECT_EQ(kept ? kept->dump() : "none", c.kept);
    }
}

TEST(SlimDump, KeepsTenThousandEntriesOfAListAtMost) {
    // The first entry is empty so that each later one can start with a comma. The list has 20,001
    // entries in all, of which 10,000 may remain.
    std::string dump = R"({"formats":[{})";
    for (int i = 0; i < 20'000; ++i) dump += R"(,{"ext":"mp4"})";
    dump += "]}";
    const auto kept = slim(dump);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->at("formats").size(), 10'000u);
}

}  // namespace
}  // namespace harvelo
