// Which bridge messages the shell answers, what it reads from a save or open request, and the
// script that hands the page a dropped file.

#include "bridge.hpp"

#include <gtest/gtest.h>

namespace harvelo {
namespace {

constexpr std::string_view page = "harvelo://localhost/index.html";

auto call(std::string_view message, std::string_view uri = page) {
    return parse_bridge_call(app_config(), uri, message);
}

// The save request of a call that must be one.
SaveDialogRequest save_request(std::string_view message) {
    const auto call_read = call(message);
    EXPECT_TRUE(call_read.has_value()) << message;
    const auto* request = call_read ? std::get_if<SaveDialogRequest>(&*call_read) : nullptr;
    EXPECT_NE(request, nullptr) << message;
    return request ? *request : SaveDialogRequest{};
}

TEST(Bridge, ReadsTheSaveOptionsThePageSends) {
    const auto request = save_request(R"({"command":"plugin:dialog|save","args":{"options":
        {"defaultPath":"converted.mp3","filters":[{"name":"File","extensions":["mp3"]}]}},
        "options":{}})");
    EXPECT_EQ(request.default_path, "converted.mp3");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "File");
    EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"mp3"});
}

TEST(Bridge, ToleratesMissingOrMistypedSaveOptions) {
    for (const auto* message :
         {R"({"command":"plugin:dialog|save"})", R"({"command":"plugin:dialog|save","args":[]})",
          R"({"command":"plugin:dialog|save","args":{"options":7}})",
          R"({"command":"plugin:dialog|save","args":{"options":
                                    {"defaultPath":3,"filters":[1,{"extensions":"x"}]}}})"}) {
        EXPECT_EQ(save_request(message).default_path, "") << message;
    }
}

// The open request of a call that must be one.
OpenDialogRequest open_request(std::string_view message) {
    const auto call_read = call(message);
    EXPECT_TRUE(call_read.has_value()) << message << ": " << call_read.error();
    const auto* request = call_read ? std::get_if<OpenDialogRequest>(&*call_read) : nullptr;
    EXPECT_NE(request, nullptr) << message;
    return request ? *request : OpenDialogRequest{};
}

TEST(Bridge, ReadsTheOpenDialogsFilters) {
    const auto request = open_request(R"({"command":"plugin:dialog|open","args":{"options":
        {"multiple":false,"directory":false,"filters":[
          {"name":"Audio or video files","extensions":["mp3","MOV"]},
          {"name":"All files","extensions":["*"]}]}},"options":{}})");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].name, "Audio or video files");
    EXPECT_EQ(request.filters[0].extensions, (std::vector<std::string>{"mp3", "MOV"}));
    EXPECT_EQ(request.filters[1].name, "All files");
    EXPECT_EQ(request.filters[1].extensions, std::vector<std::string>{"*"});
}

TEST(Bridge, OpensWithoutFiltersWhenNoneAreGiven) {
    for (const auto* message :
         {R"({"command":"plugin:dialog|open"})", R"({"command":"plugin:dialog|open","args":{}})",
          R"({"command":"plugin:dialog|open","args":{"options":{}}})",
          R"({"command":"plugin:dialog|open","args":{"options":
                                    {"filters":[]}}})"}) {
        EXPECT_TRUE(open_request(message).filters.empty()) << message;
    }
}

TEST(Bridge, RefusesOpenArgumentsItCannotHonour) {
    const std::string_view lead = "bad arguments for plugin:dialog|open: ";
    const struct {
        std::string_view args;
        std::string_view why;
    } cases[] = {
        {"[]", "args must be an object"},
        {"null", "args must be an object"},
        {R"({"options":7})", "options must be an object"},
        {R"({"options":{"multiple":true}})", "it opens one file"},
        {R"({"options":{"multiple":"no"}})", "it opens one file"},
        {R"({"options":{"directory":true}})", "it opens files only"},
        {R"({"options":{"filters":"mp3"}})", "filters must be a list"},
        {R"({"options":{"filters":[1]}})", "each filter is {name, extensions: [text]}"},
        {R"({"options":{"filters":[{"extensions":["mp3"]}]}})",
         "each filter is {name, extensions: [text]}"},
        {R"({"options":{"filters":[{"name":"Audio","extensions":"mp3"}]}})",
         "each filter is {name, extensions: [text]}"},
        {R"({"options":{"filters":[{"name":"Audio","extensions":["mp3",3]}]}})",
         "each filter is {name, extensions: [text]}"},
    };
    for (const auto& c : cases) {
        const auto message =
            R"({"command":"plugin:dialog|open","args":)" + std::string(c.args) + "}";
        const auto result = call(message);
        ASSERT_FALSE(result.has_value()) << message;
        EXPECT_EQ(result.error(), std::string(lead) + std::string(c.why)) << message;
    }
}

TEST(Bridge, OpensTheDialogOnlyForTheProgramsOwnPages) {
    const auto message = R"({"command":"plugin:dialog|open","args":{}})";
    for (const auto* uri : {"https://example.com/", "file:///home/user/page.html", "",
                            "harvelo:/index.html", "about:blank"}) {
        const auto result = call(message, uri);
        ASSERT_FALSE(result.has_value()) << uri;
        EXPECT_EQ(result.error(), "the bridge serves only the program's own pages") << uri;
    }
}

TEST(Bridge, HandsADroppedFileToThePageAsData) {
    const LocalFile file{"/home/jo/a \"quoted\" name\n</script>.wav",
                         "a \"quoted\" name\n</script>.wav", 4096};
    EXPECT_EQ(file_drop_script(file),
              R"(window.dispatchEvent(new CustomEvent("harvelo:file-drop", {detail: )"
              R"({"name":"a \"quoted\" name\n</script>.wav",)"
              R"("path":"/home/jo/a \"quoted\" name\n</script>.wav","size":4096}}));)");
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

TEST(Bridge, GivesTheServiceConnectionOnlyToTheProgramsOwnPages) {
    const auto message = R"({"command":"plugin:service|connection"})";
    const auto own = call(message);
    ASSERT_TRUE(own.has_value()) << own.error();
    EXPECT_TRUE(std::holds_alternative<ServiceConnectionRequest>(*own));
    EXPECT_FALSE(call(message, "https://example.com/").has_value());
    EXPECT_FALSE(call(message, "file:///home/user/page.html").has_value());
}

TEST(Bridge, EndsTheProgramOnlyForTheProgramsOwnPages) {
    const auto message = R"({"command":"plugin:process|exit","args":{},"options":{}})";
    const auto own = call(message);
    ASSERT_TRUE(own.has_value()) << own.error();
    EXPECT_TRUE(std::holds_alternative<ProcessExitRequest>(*own));
    for (const auto* uri : {"https://example.com/", "file:///home/user/page.html", ""}) {
        const auto other = call(message, uri);
        ASSERT_FALSE(other.has_value()) << uri;
        EXPECT_EQ(other.error(), "the bridge serves only the program's own pages");
    }
}

TEST(ServiceLink, AnswersEveryQuestionOnceTheOutcomeIsKnown) {
    ServiceLink link;
    std::vector<std::string> answers;
    const auto record = [&answers](const ServiceLink::Outcome& outcome) {
        answers.push_back(outcome ? connection_json(*outcome) : "error: " + outcome.error());
    };
    link.ask(record);
    link.ask(record);
    EXPECT_TRUE(answers.empty());
    link.settle(ServiceConnection{"http://127.0.0.1:40001", "secret"});
    link.settle(std::unexpected(std::string{"too late"}));
    link.ask(record);
    const std::string expected = R"({"service":"http://127.0.0.1:40001","token":"secret"})";
    EXPECT_EQ(answers, (std::vector<std::string>{expected, expected, expected}));
}

TEST(ServiceLink, PassesOnWhyThereIsNoService) {
    ServiceLink link;
    std::string answer;
    link.settle(std::unexpected(std::string{"The service did not start."}));
    link.ask([&answer](const ServiceLink::Outcome& outcome) { answer = outcome.error(); });
    EXPECT_EQ(answer, "The service did not start.");
}

TEST(Bridge, GrantsTheFileDialogsAndOnlyQueriesOfTheWindow) {
    const auto& config = app_config();
    EXPECT_TRUE(is_permitted(config, "plugin:dialog|save"));
    EXPECT_TRUE(is_permitted(config, "plugin:dialog|open"));
    EXPECT_TRUE(is_permitted(config, "plugin:service|connection"));
    EXPECT_TRUE(is_permitted(config, "plugin:process|exit"));
    EXPECT_TRUE(is_permitted(config, "plugin:window|inner_size"));
    for (const auto* command : {"plugin:window|set_position", "plugin:window|close",
                                "plugin:window|set_size", "plugin:dialog|ask", "dialog|save"}) {
        EXPECT_FALSE(is_permitted(config, command)) << command;
    }
}

}  // namespace
}  // namespace harvelo
