/*
 * Builds multipart form bodies, posts them and follows a started task to its end. post_form
 * announces in its header the same boundary that multipart_body writes between the parts.
 * wait_for_task asks for progress with pauses of 50 ms and throws on an answer other than 200 or
 * when the time runs out.
 */
#include "forms.hpp"

#include <stdexcept>
#include <thread>

namespace harvelo::testing {

std::string multipart_body(const std::vector<FormPart>& parts) {
    std::string body;
    for (const auto& part : parts) {
        body += std::string{"--"} + form_boundary + "\r\nContent-Disposition: form-data; name=\"" +
                part.name + "\"";
        if (part.is_file) {
            body +=
                "; filename=\"" + part.filename + "\"\r\nContent-Type: application/octet-stream";
        }
        body += "\r\n\r\n" + part.content + "\r\n";
    }
    // The closing delimiter has two more hyphens at its end; without parts it is the whole body.
    return body + "--" + form_boundary + "--\r\n";
}

HttpReply post_form(std::uint16_t port, const std::string& target,
                    const std::vector<FormPart>& parts) {
    return request(
        port, "POST", target,
        {{"Content-Type", std::string{"multipart/form-data; boundary="} + form_boundary}},
        multipart_body(parts));
}

TaskEnd wait_for_task(std::uint16_t port, const std::string& id, std::chrono::seconds limit) {
    TaskEnd end;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto reply = request(port, "GET", "/progress/" + id);
        if (reply.status != 200) throw std::runtime_error{"progress answered " + reply.body};
        end.task = nlohmann::json::parse(reply.body);
        // Recorded before the status is looked at, so the final report is in both lists too.
        end.progress_seen.push_back(end.task["progress"].get<int>());
        end.phases_seen.push_back(end.task["phase"].get<std::string>());
        if (end.task["status"] != "running") return end;
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
    }
    throw std::runtime_error{"task still running after the time limit"};
}

}  // namespace harvelo::testing
