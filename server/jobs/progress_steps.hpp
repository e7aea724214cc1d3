#pragma once

#include <cstdint>

#include "ffmpeg/ffmpeg.hpp"
#include "state/task_registry.hpp"
#include "ytdlp/ytdlp.hpp"

namespace harvelo {

// What a job's runners report, turned into steps of its task.

// Each progress line of a download as a step in phase "download": the percentage scaled onto
// 0..`scale` (the share of the task that the download counts for), speed, sizes and seconds left.
DownloadProgressHook download_steps(TaskHandle task, std::uint8_t scale);

// Each progress block of a conversion as a step in phase "convert": the percentage mapped onto
// `lo`..`hi` (the share of the task that the conversion counts for) and the seconds left.
ConversionProgressHook conversion_steps(TaskHandle task, std::uint8_t lo, std::uint8_t hi);

}  // namespace harvelo
