// Which bridge messages the shell answers, what it reads from each request, the open dialog's
// answer, and the script that hands the page dropped files.

#include "bridge.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace harvelo {
namespace {

// The default sender in call, so a test that names no address gets past the origin check and
// exercises what comes after it.
constexpr std::string_view page = "harvelo://localhost/index.html";

// Parses against the program's real configuration, so these tests also depend on which commands it
// permits.
auto call(std::string_view message, std::string_view uri = page) {
    return parse_bridge_call(app_config(), uri, message);
}

// The save request of a call that must be one.
SaveDialogRequest save_request(std::string_view message) {
    const auto call_read = call(message);
    // A non-fatal check, because GoogleTest's ASSERT macros work only in functions that return
    // void. The test goes on with an empty request, but it is already marked as failed.
    EXPECT_TRUE(call_read.has_value()) << message;
    const auto* request = call_read ? std::get_if<SaveDialogRequest>(&*call_read) : nullptr;
    EXPECT_NE(request, nullptr) << message;
    return request ? *request : SaveDialogRequest{};
}

// The dialog's options sit inside "args"; the outer "options" is a separate, empty object that
// must not be mistaken for them.
TEST(Bridge, ReadsTheSaveOptionsThePageSends) {
    const auto request = save_request(R"({"command":"plugin:dialog|save","args":{"options":
        {"defaultPath":"converted.mp3","filters":[{"name":"File","extensions":["mp3"]}]}},
        "options":{}})");
    EXPECT_EQ(request.default_path, "converted.mp3");
    // Fatal on purpose: the lines below index filters[0], which must exist.
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "File");
    EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"mp3"});
}

// Saving falls back to an empty name where opening refuses: "args":[] passes here, yet the open
// command answers it with "args must be an object". The last message mixes a number for the path
// with two unusable filters and must still give a request.
TEST(Bridge, ToleratesMissingOrMistypedSaveOptions) {
    for (const auto* message :
         {R"({"command":"plugin:dialog|save"})", R"({"command":"plugin:dialog|save","args":[]})",
          R"({"command":"plugin:dialog|save","args":{"options":7}})",
          R"({"command":"plugin:dialog|save","args":{"options":
                                    {"defaultPath":3,"filters":[1,{"extensions":"x"}]}}})"}) {
        // An empty path is also what save_request returns after a failure, so its own checks are
        // what prove that the message was accepted.
        EXPECT_EQ(save_request(message).default_path, "") << message;
    }
}

// The open request of a call that must be one.
OpenDialogRequest open_request(std::string_view message) {
    const auto call_read = call(message);
    // The text after << is evaluated only when the check fails, which is exactly when there is an
    // error to read.
    EXPECT_TRUE(call_read.has_value()) << message << ": " << call_read.error();
    const auto* request = call_read ? std::get_if<OpenDialogRequest>(&*call_read) : nullptr;
    EXPECT_NE(request, nullptr) << message;
    return request ? *request : OpenDialogRequest{};
}

// Filters keep the page's order and spelling: "MOV" is not lowercased, and "*" passes through as
// an ordinary extension.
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

// Covers the flag with and without filters, beside an explicit "directory":false, and left out
// altogether, when it counts as false.
TEST(Bridge, OpensSeveralFilesWhenAskedTo) {
    const struct {
        std::string_view options;
        bool multiple;
    } cases[] = {
        {R"({"multiple":true,"filters":[{"name":"Audio","extensions":["mp3"]}]})", true},
        {R"({"multiple":true,"directory":false})", true},
        {R"({"multiple":false})", false},
        {"{}", false},
    };
    for (const auto& c : cases) {
        const auto message =
            R"({"command":"plugin:dialog|open","args":{"options":)" + std::string(c.options) + "}}";
        EXPECT_EQ(open_request(message).multiple, c.multiple) << message;
    }
}

// "directory":true leads to a different request type, FolderDialogRequest. An absent and an empty
// defaultPath both give an empty start folder, and "multiple":false or an empty filter list may
// accompany it, since neither conflicts with choosing one folder.
TEST(Bridge, ChoosesAFolderWhenAskedTo) {
    const struct {
        std::string_view options;
        std::string_view start_folder;
    } cases[] = {
        {R"({"directory":true})", ""},
        {R"({"directory":true,"defaultPath":""})", ""},
        {R"({"directory":true,"multiple":false,"filters":[],"defaultPath":"/home/jo/Music"})",
         "/home/jo/Music"},
    };
    for (const auto& c : cases) {
        const auto message =
            R"({"command":"plugin:dialog|open","args":{"options":)" + std::string(c.options) + "}}";
        const auto result = call(message);
        ASSERT_TRUE(result.has_value()) << message << ": " << result.error();
        const auto* request = std::get_if<FolderDialogRequest>(&*result);
        // Fatal, because the next line reads through the pointer; a message parsed as an
        // OpenDialogRequest would leave it null.
        ASSERT_NE(request, nullptr) << message;
        EXPECT_EQ(request->start_folder, c.start_folder) << message;
    }
}

// The open dialog's answer for the chosen paths, or "error: <why>".
std::string answer_for(const std::vector<std::string>& paths, bool multiple) {
    // Folds the value and the error into one string, so a single table can expect either.
    const auto answer = open_dialog_answer(paths, multiple);
    return answer ? *answer : "error: " + answer.error();
}

// The shape of the answer follows `multiple`, not the number of files: one path gives a bare
// object when it is false and a list of one when it is true. No paths give "null" both ways.
TEST(Bridge, AnswersTheOpenDialogWithTheChosenFiles) {
    testing::TempDir dir;
    // The names sort in the opposite order to first and second, and one holds a space and a
    // non-ASCII letter that must appear in the JSON unescaped.
    const auto first = (dir / "b one é.wav").string();
    const auto second = (dir / "a two.mp3").string();
    testing::write_file(first, "abc");
    testing::write_file(second, "abcdef");
    // The sizes are those of the contents written above: "abc" is 3 bytes, "abcdef" is 6.
    const auto one = R"({"name":"b one é.wav","path":")" + first + R"(","size":3})";
    const auto two = R"({"name":"a two.mp3","path":")" + second + R"(","size":6})";
    // This path is never created. In the table it follows a good file, to show that one bad path
    // turns the whole answer into an error instead of being left out of the list.
    const auto missing = (dir / "gone.wav").string();
    // The two-file cases come in both orders, so an answer that sorted its files would fail one of
    // them.
    const struct {
        std::vector<std::string> paths;
        bool multiple;
        std::string answer;
    } cases[] = {
        {{}, false, "null"},
        {{}, true, "null"},
        {{first}, false, one},
        {{first}, true, "[" + one + "]"},
        {{first, second}, true, "[" + one + "," + two + "]"},
        {{second, first}, true, "[" + two + "," + one + "]"},
        {{first, missing}, true, "error: not a regular file: " + missing},
        {{"relative.wav"}, false, "error: the file's path is not absolute"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer_for(c.paths, c.multiple), c.answer)
            << (c.paths.empty() ? "(none)" : c.paths.back());
    }
}

// The space in the path must come through as it is, without any escaping or splitting.
TEST(Bridge, ReadsTheFileToShowInItsFolder) {
    const auto result = call(
        R"({"command":"plugin:shell|show-in-folder","args":{"path":"/home/jo/Music/a b.mp3"}})");
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto* request = std::get_if<ShowInFolderRequest>(&*result);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->path, "/home/jo/Music/a b.mp3");
}

// A count of zero is a valid value, not a missing one; the next test shows that leaving the count
// out is refused.
TEST(Bridge, ReadsHowABatchEnded) {
    const auto result =
        call(R"({"command":"plugin:notification|batch-finished","args":{"saved":3,"failed":0}})");
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto* request = std::get_if<BatchFinishedRequest>(&*result);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->outcome.saved, 3u);
    EXPECT_EQ(request->outcome.failed, 0u);
}

TEST(Bridge, RefusesBadArgumentsToShowInFolderAndTheNotification) {
    // The error starts with the command's name, so the page can tell which call was refused.
    const std::string show = "bad arguments for plugin:shell|show-in-folder: ";
    const std::string batch = "bad arguments for plugin:notification|batch-finished: ";
    const struct {
        std::string_view command;
        std::string_view args;
        std::string error;
    } cases[] = {
        {"plugin:shell|show-in-folder", "{}", show + "path must be an absolute path"},
        {"plugin:shell|show-in-folder", "[]", show + "path must be an absolute path"},
        {"plugin:shell|show-in-folder", R"({"path":7})", show + "path must be an absolute path"},
        {"plugin:shell|show-in-folder", R"({"path":""})", show + "path must be an absolute path"},
        {"plugin:shell|show-in-folder", R"({"path":"Music/a.mp3"})",
         show + "path must be an absolute path"},
        {"plugin:shell|show-in-folder", R"({"path":"file:///home/jo/a.mp3"})",
         show + "path must be an absolute path"},
        {"plugin:notification|batch-finished", "{}",
         batch + "saved and failed must be non-negative integers"},
        {"plugin:notification|batch-finished", "null",
         batch + "saved and failed must be non-negative integers"},
        {"plugin:notification|batch-finished", R"({"saved":1})",
         batch + "saved and failed must be non-negative integers"},
        {"plugin:notification|batch-finished", R"({"saved":-1,"failed":0})",
         batch + "saved and failed must be non-negative integers"},
        {"plugin:notification|batch-finished", R"({"saved":1.5,"failed":0})",
         batch + "saved and failed must be non-negative integers"},
        {"plugin:notification|batch-finished", R"({"saved":"1","failed":0})",
         batch + "saved and failed must be non-negative integers"},
        {"plugin:notification|batch-finished", R"({"saved":1,"failed":true})",
         batch + "saved and failed must be non-negative integers"},
    };
    for (const auto& c : cases) {
        const auto message =
            R"({"command":")" + std::string(c.command) + R"(","args":)" + std::string(c.args) + "}";
        const auto result = call(message);
        // Fatal, since error() may be read only when there is no value.
        ASSERT_FALSE(result.has_value()) << message;
        EXPECT_EQ(result.error(), c.error) << message;
    }
}

// The arguments are all well formed, so the sender's address is the only reason left to refuse.
// Four messages from three senders make twelve refusals with the same text.
TEST(Bridge, ShowsFilesAndNotifiesOnlyForTheProgramsOwnPages) {
    for (const auto* message :
         {R"({"command":"plugin:shell|show-in-folder","args":{"path":"/etc/passwd"}})",
          R"({"command":"plugin:notification|batch-finished","args":{"saved":1,"failed":0}})",
          R"({"command":"plugin:dialog|open","args":{"options":{"multiple":true}}})",
          R"({"command":"plugin:dialog|open","args":{"options":{"directory":true}}})"}) {
        // A local file and an empty address are refused just like a web page.
        for (const auto* uri : {"https://example.com/", "file:///home/user/page.html", ""}) {
            const auto result = call(message, uri);
            ASSERT_FALSE(result.has_value()) << message << " from " << uri;
            EXPECT_EQ(result.error(), "the bridge serves only the program's own pages");
        }
    }
}

// No args, empty args, empty options and an empty list all mean the same: a dialog without
// filters.
TEST(Bridge, OpensWithoutFiltersWhenNoneAreGiven) {
    for (const auto* message :
         {R"({"command":"plugin:dialog|open"})", R"({"command":"plugin:dialog|open","args":{}})",
          R"({"command":"plugin:dialog|open","args":{"options":{}}})",
          R"({"command":"plugin:dialog|open","args":{"options":
                                    {"filters":[]}}})"}) {
        EXPECT_TRUE(open_request(message).filters.empty()) << message;
    }
}

// Unlike saving, opening refuses what it cannot carry out. Absent and null differ here: a missing
// "directory" counts as false, while null is an error, and so is 1 for "multiple". Some cases hold
// values that are valid alone and clash only together, such as a folder with filters or with
// "multiple":true.
TEST(Bridge, RefusesOpenArgumentsItCannotHonour) {
    const std::string_view lead = "bad arguments for plugin:dialog|open: ";
    // The table holds only what follows the shared lead, which is put in front again when the
    // errors are compared.
    const struct {
        std::string_view args;
        std::string_view why;
    } cases[] = {
        {"[]", "args must be an object"},
        {"null", "args must be an object"},
        {R"({"options":7})", "options must be an object"},
        {R"({"options":{"multiple":true,"directory":true}})", "it opens files or one folder"},
        {R"({"options":{"multiple":"no"}})", "multiple must be true or false"},
        {R"({"options":{"multiple":1}})", "multiple must be true or false"},
        {R"({"options":{"directory":null}})", "directory must be true or false"},
        {R"({"options":{"directory":true,"defaultPath":7}})", "defaultPath must be text"},
        {R"({"options":{"directory":true,"defaultPath":"Music"}})",
         "defaultPath must be an absolute folder"},
        {R"({"options":{"directory":true,"filters":[{"name":"A","extensions":["mp3"]}]}})",
         "a folder is chosen without filters"},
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

// "harvelo:/index.html" has the right scheme but no host, so a check of the scheme alone would
// fail this test.
TEST(Bridge, OpensTheDialogOnlyForTheProgramsOwnPages) {
    const auto message = R"({"command":"plugin:dialog|open","args":{}})";
    for (const auto* uri : {"https://example.com/", "file:///home/user/page.html", "",
                            "harvelo:/index.html", "about:blank"}) {
        const auto result = call(message, uri);
        ASSERT_FALSE(result.has_value()) << uri;
        EXPECT_EQ(result.error(), "the bridge serves only the program's own pages") << uri;
    }
}

// File names come from outside the program and end up inside a script, so quotes and line breaks
// must be escaped as JSON for the name to stay a string. The "</script>" in the name is expected
// unchanged.
TEST(Bridge, HandsDroppedFilesToThePageAsDataInTheDropsOrder) {
    // Each entry gives path, name and size, in that order, while the expected JSON lists name,
    // path and size.
    const LocalFile files[] = {
        {"/home/jo/a \"quoted\" name\n</script>.wav", "a \"quoted\" name\n</script>.wav", 4096},
        {"/home/jo/b.mp3", "b.mp3", 7}};
    // The expected text is a raw string, so \n in it is a backslash and an n: the real line break
    // in the name has become an escape.
    EXPECT_EQ(file_drop_script(std::span(files, 1)),
              R"(window.dispatchEvent(new CustomEvent("harvelo:file-drop", {detail: )"
              R"({"name":"a \"quoted\" name\n</script>.wav",)"
              R"("path":"/home/jo/a \"quoted\" name\n</script>.wav","size":4096}}));)");
    // Each file gets an event of its own, so the script for two files is the script for the first
    // followed directly by the second's.
    EXPECT_EQ(file_drop_script(files),
              file_drop_script(std::span(files, 1)) +
                  R"(window.dispatchEvent(new CustomEvent("harvelo:file-drop", {detail: )"
                  R"({"name":"b.mp3","path":"/home/jo/b.mp3","size":7}}));)");
    // With no files there is no event, not one with empty details.
    EXPECT_EQ(file_drop_script({}), "");
}

// Tells two refusals apart: "not allowed" is for a command the configuration does not grant, "not
// implemented" for one that gets past that check but has nothing to answer it. A command that is
// not text is refused with an empty name, and "[]" counts as malformed although it is valid JSON.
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

// The connection carries the service's token, as connection_json shows, so no other page may
// receive it.
TEST(Bridge, GivesTheServiceConnectionOnlyToTheProgramsOwnPages) {
    const auto message = R"({"command":"plugin:service|connection"})";
    const auto own = call(message);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(own.has_value()) << own.error();
    EXPECT_TRUE(std::holds_alternative<ServiceConnectionRequest>(*own));
    EXPECT_FALSE(call(message, "https://example.com/").has_value());
    EXPECT_FALSE(call(message, "file:///home/user/page.html").has_value());
}

// Ending the program needs no values, so empty args and options are enough and only the sender's
// address decides.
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

// Two questions are asked before the outcome is known and one after it. The first two wait and are
// answered by settle; the last is answered within ask itself.
TEST(ServiceLink, AnswersEveryQuestionOnceTheOutcomeIsKnown) {
    ServiceLink link;
    std::vector<std::string> answers;
    // Writes errors with a lead of their own, so an answer built from the second, late outcome
    // would show up in the comparison.
    const auto record = [&answers](const ServiceLink::Outcome& outcome) {
        answers.push_back(outcome ? connection_json(*outcome) : "error: " + outcome.error());
    };
    link.ask(record);
    link.ask(record);
    // Nothing may be answered before settle, not even with an error.
    EXPECT_TRUE(answers.empty());
    link.settle(ServiceConnection{"http://127.0.0.1:40001", "secret"});
    // The first outcome stands: this one neither replaces it nor answers the earlier questions a
    // second time, which would make more than three answers.
    link.settle(std::unexpected(std::string{"too late"}));
    link.ask(record);
    const std::string expected = R"({"service":"http://127.0.0.1:40001","token":"secret"})";
    EXPECT_EQ(answers, (std::vector<std::string>{expected, expected, expected}));
}

// A failure is kept and passed on like a connection, here to a question asked only afterwards.
TEST(ServiceLink, PassesOnWhyThereIsNoService) {
    ServiceLink link;
    std::string answer;
    link.settle(std::unexpected(std::string{"The service did not start."}));
    link.ask([&answer](const ServiceLink::Outcome& outcome) { answer = outcome.error(); });
    EXPECT_EQ(answer, "The service did not start.");
}

// Permission goes by the whole command, not by its plugin: "show-in-folder" is granted while
// "plugin:shell|open" is not, and the window may be asked for its size but not given one.
// "dialog|save" fails because it lacks the "plugin:" lead.
TEST(Bridge, GrantsTheFileDialogsAndOnlyQueriesOfTheWindow) {
    const auto& config = app_config();
    EXPECT_TRUE(is_permitted(config, "plugin:dialog|save"));
    EXPECT_TRUE(is_permitted(config, "plugin:dialog|open"));
    EXPECT_TRUE(is_permitted(config, "plugin:service|connection"));
    EXPECT_TRUE(is_permitted(config, "plugin:process|exit"));
    EXPECT_TRUE(is_permitted(config, "plugin:shell|show-in-folder"));
    EXPECT_TRUE(is_permitted(config, "plugin:notification|batch-finished"));
    EXPECT_TRUE(is_permitted(config, "plugin:window|inner_size"));
    for (const auto* command :
         {"plugin:window|set_position", "plugin:window|close", "plugin:window|set_size",
          "plugin:dialog|ask", "dialog|save", "plugin:shell|open", "plugin:notification|notify"}) {
        EXPECT_FALSE(is_permitted(config, command)) << command;
    }
}

}  // namespace
}  // namespace harvelo
