#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "http_client.hpp"

namespace harvelo::testing {

struct FormPart {
    std::string name;
    std::string content;
    bool is_file = false;
    std::string filename = "input.bin";  // a file part's name, sent as it is
};

inline constexpr auto form_boundary = "----harvelo-test-boundary";

// A multipart/form-data body of `parts`, with `form_boundary`.
std::string multipart_body(const std::vector<FormPart>& parts);

// POST of a multipart form.
HttpReply post_form(std::uint16_t port, const std::string& target,
                    const std::vector<FormPart>& parts);

// Polls GET /progress/{id} every 50 ms until the task is no longer running; gives its last JSON
// form and every progress value and phase seen on the way.
struct TaskEnd {
    nlohmann::json task;
    std::vector<int> progress_seen;
    std::vector<std::string> phases_seen;
};
TaskEnd wait_for_task(std::uint16_t port, const std::string& id,
                      std::chrono::seconds limit = std::chrono::seconds{60});

}  // namespace harvelo::testing
