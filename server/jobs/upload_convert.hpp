#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "state/service_context.hpp"
#include "sys/work_folder.hpp"

namespace harvelo {

// An uploaded file to convert, as its request left it in the job's work folder.
struct UploadConversion {
    std::filesystem::path input;  // the uploaded file, inside the work folder
    // Why the work folder could not be made, when it could not.
    std::optional<std::error_code> folder_error;
    // Why the upload could not be written, when it could not.
    std::optional<std::error_code> write_error;
    std::string format;   // an output format (is_output_format)
    std::string bitrate;  // the MP3 bit rate in kbit/s
};

// Starts the conversion of the upload in `folder` as task `task_id`: it waits for a core,
// converts the input to the format (5 to 100 %) and stages it as converted.<format>. A folder or
// write error ends the task failed without a conversion.
boost::asio::awaitable<void> start_upload_convert(SharedContext context, std::string task_id,
                                                  WorkFolder folder, UploadConversion upload);

}  // namespace harvelo
