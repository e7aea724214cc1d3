// What yt-dlp is told about the JavaScript runtime to use, from its version and the runtimes
// found.
#include "tools/js_runtimes.hpp"

#include <gtest/gtest.h>

namespace harvelo {
namespace {

using Arguments = std::vector<std::string>;

TEST(JsRuntimes, ArgumentsForYtdlpVersionsAndRuntimes) {
    // Each runtime appears in a version that is accepted and, under an `old_` name, in one that is
    // too old to be passed on.
    const RuntimeFindings deno{"deno", "/home/u/.local/share/harvelo/tools/deno", "2.1.4", true};
    const RuntimeFindings old_deno{"deno", "/usr/bin/deno", "1.46.3"};
    const RuntimeFindings node{"node", "/usr/bin/node", "20.19.2"};
    const RuntimeFindings old_node{"node", "/usr/bin/node", "18.19.0"};
    const RuntimeFindings quickjs{"qjs", "/usr/bin/qjs", "2025-04-26"};
    const RuntimeFindings old_quickjs{"qjs", "/usr/bin/qjs", "2021-03-27"};
    const Arguments to_deno{"--js-runtimes", "deno:/home/u/.local/share/harvelo/tools/deno"};
    const Arguments to_node{"--js-runtimes", "node:/usr/bin/node"};
    // The program is found as `qjs`, but yt-dlp knows the runtime as `quickjs`.
    const Arguments to_quickjs{"--js-runtimes", "quickjs:/usr/bin/qjs"};
    const struct {
        // 2025.11.12 is the first version that gets the arguments, with or without a fourth part;
        // the day before gets none. A missing version or one that is no date, such as "nightly",
        // counts as too old.
        std::optional<std::string> ytdlp;
        // The order of the list doesn't matter: deno wins over node, and node over quickjs,
        // wherever they stand. A runtime with an empty version is passed over.
        std::vector<RuntimeFindings> runtimes;
        Arguments expected;
    } cases[] = {
        {"2025.11.12", {deno}, to_deno},
        {"2025.11.12.232713", {deno}, to_deno},
        {"2026.12.01", {node, quickjs, deno}, to_deno},
        {"2026.12.01", {old_deno, node, quickjs}, to_node},
        {"2026.12.01", {old_deno, old_node, quickjs}, to_quickjs},
        {"2026.12.01", {old_deno, old_node, old_quickjs}, {}},
        {"2026.12.01", {{"node", "/usr/bin/node", ""}}, {}},
        {"2026.12.01", {}, {}},
        // Older yt-dlp takes no --js-runtimes.
        {"2025.11.11", {deno}, {}},
        {"2025.10.22", {node}, {}},
        {"2023.03.04", {deno, node}, {}},
        {"nightly", {deno}, {}},
        {std::nullopt, {deno}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(js_runtime_arguments(c.ytdlp, c.runtimes), c.expected)
            << c.ytdlp.value_or("no version") << " with " << c.runtimes.size() << " runtimes";
    }
}

}  // namespace
}  // namespace harvelo
