#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "process/turn_queue.hpp"
#include "state/service_context.hpp"
#include "sys/work_folder.hpp"
#include "url/media_link.hpp"

namespace harvelo {

// `link` holds the address yt-dlp is given (the canonical address of a YouTube video, the href of
// any other link), never the text the client sent.
struct AudioJob {
    MediaLink link;
    std::string format;   // an output format (is_output_format)
    std::string bitrate;  // the MP3 bit rate in kbit/s
    // Whether the loudness is evened out (EBU R128, in two passes).
    bool even_loudness = false;
    // Its place among the links waiting to download, held until its download's turn.
    TurnQueue::Place place;
};

struct VideoJob {
    MediaLink link;
    std::string format_id;  // a format id from the format list, or "best"
    // Its place among the links waiting to download, held until its download's turn.
    TurnQueue::Place place;
};

// Starts the audio job as task `task_id` in `folder`, which is made when its download's turn
// comes: it downloads the best audio of the link
// with its thumbnail and metadata (0 to 70 %), converts it to the chosen format with tags and
// cover (72 to 100 %; with the loudness evened out, measuring it fills 72 to 86 %) and stages it
// under the video's title (else youtube-<id>.<format>,
// <site>-<id>.<format> for another site, download.<format> without an id).
boost::asio::awaitable<void> start_youtube_convert(SharedContext context, std::string task_id,
                                                   WorkFolder folder, AudioJob audio);

// Starts the video job as task `task_id` in `folder`, which is made when its download's turn
// comes: it downloads the chosen stream merged into
// MP4 (5 to 100 %), tagged, and stages it under the video's title (else youtube-<id>.mp4,
// <site>-<id>.mp4 or download.mp4).
boost::asio::awaitable<void> start_youtube_download_video(SharedContext context,
                                                          std::string task_id, WorkFolder folder,
                                                          VideoJob video);

}  // namespace harvelo
