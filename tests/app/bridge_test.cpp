// Which bridge messages the shell answers, and what it reads from a save request.

#include "bridge.hpp"

#include <gtest/gtest.h>

namespace harvelo {
namespace {

constexpr std::string_view page = "harvelo://localhost/index.html";

auto call(std::string_view message, std::string_view uri = page) {
    return parse_bridge_call(app_config(), uri, message);
}

TEST(Bridge, ReadsTheSaveOptionsThePageSends) {
    const auto request = call(R"({"command":"plugin:dialog|save","args":{"options":
        {"defaultPath":"converted.mp3","filters":[{"name":"File","extensions":["mp3"]}]}},
        "options":{}})");
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(request->default_path, "converted.mp3");
    ASSERT_EQ(request->filters.size(), 1u);
    EXPECT_EQ(request->filters[0].name, "File");
    EXPECT_EQ(request->filters[0].extensions, std::vector<std::string>{"mp3"});
}

TEST(Bridge, ToleratesMissingOrMistypedSaveOptions) {
    for (const auto* message :
         {R"({"command":"plugin:dialog|save"})", R"({"command":"plugin:dialog|save","args":[]})",
          R"({"command":"plugin:dialog|save","args":{"options":7}})",
          R"({"command":"plugin:dialog|save","args":{"options":
                                    {"defaultPath":3,"filters":[1,{"extensions":"x"}]}}})"}) {
        const auto request = call(message);
        ASSERT_TRUE(request.has_value()) << message;
        EXPECT_EQ(request->default_path, "") << message;
    }
}

TEST(Bridge, RefusesWithTheReasonThePageSees) {
    const struct {
        std::string_view uri;
        std::string_view message;
        std::string_view error;
    } cases[] = {
        {"https://example.com/", R"({"command":"plugin:dialog|save"})",
         "the bridge serves only the program's own pages"},
        {"", R"({"command":"plugin:dialog|save"})",
         "the bridge serves only the program's own pages"},
        {page, R"({"command":"plugin:window|set_size"})",
         "command not allowed: plugin:window|set_size"},
        {page, R"({"command":"plugin:app|version"})",
         "command not implemented: plugin:app|version"},
        {page, R"({"command":42})", "command not allowed: "},
        {page, "not json", "malformed bridge message"},
        {page, "[]", "malformed bridge message"},
    };
    for (const auto& c : cases) {
        const auto result = call(c.message, c.uri);
        ASSERT_FALSE(result.has_value()) << c.message;
        EXPECT_EQ(result.error(), c.error) << c.message;
    }
}

TEST(Bridge, GrantsTheSaveDialogAndOnlyQueriesOfTheWindow) {
    const auto& config = app_config();
    EXPECT_TRUE(is_permitted(config, "plugin:dialog|save"));
    EXPECT_TRUE(is_permitted(config, "plugin:window|inner_size"));
    for (const auto* command : {"plugin:window|set_position", "plugin:window|close",
                                "plugin:window|set_size", "plugin:dialog|ask", "dialog|save"}) {
        EXPECT_FALSE(is_permitted(config, command)) << command;
    }
}

}  // namespace
}  // namespace harvelo
