#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/fd.hpp"
#include "process/turn_queue.hpp"
#include "state/service_context.hpp"
#include "sys/work_folder.hpp"

namespace harvelo {

// A file to convert: one uploaded into the job's work folder by its request, or one of the
// user's own files, read where it lies.
struct FileConversion {
    std::filesystem::path input;
    // The user's own file, opened and checked by its request: `input` reads it through this
    // descriptor (opened_file_path), so that nothing put at its path since is read.
    UniqueFd opened;
    // Whether `input` is the user's own file; the work folder, which then holds only the output,
    // is still to be made.
    bool in_place = false;
    // Why the work folder could not be made for the upload, when it could not.
    std::optional<std::error_code> folder_error;
    // Why the upload could not be written, when it could not.
    std::optional<std::error_code> write_error;
    // The name of the file the user converts, without a folder; the result is offered under its
    // stem, or as converted.<format> when it is empty or leaves no name.
    std::string source_name;
    std::string format;   // an output format (is_output_format)
    std::string bitrate;  // the MP3 bit rate in kbit/s
    // Whether the loudness is evened out (EBU R128, in two passes).
    bool even_loudness = false;
    // Its place among the conversions waiting for a core, held until its turn.
    TurnQueue::Place place;
};

// Starts the conversion of the file as task `task_id` with its work in `folder` (made only once
// its turn comes, for a file converted in place): it waits for a core, reads what the source
// holds, converts the input to the format (5 to 100 %; with the loudness evened out, measuring it
// fills 5 to 52 %) and stages it under the source's name with the format's extension. A folder or
// write error ends the task failed without a conversion.
boost::asio::awaitable<void> start_file_convert(SharedContext context, std::string task_id,
                                                WorkFolder folder, FileConversion conversion);

}  // namespace harvelo
