#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <thread>

#include "history/history_store.hpp"
#include "process/turn_queue.hpp"
#include "settings/settings_store.hpp"
#include "state/download_registry.hpp"
#include "state/task_registry.hpp"
#include "tools/tool_check_cache.hpp"
#include "tools/tool_health.hpp"
#include "tools/tool_paths.hpp"
#include "ytdlp/metadata_dump.hpp"

namespace harvelo {

// How many links may wait for their download's turn, and as many conversions for a core: a
// waiting task costs only memory (its folder and children come with its turn), and beyond these
// a new one is refused rather than let the waiters grow without end.
inline constexpr std::size_t waiting_downloads_limit = 10'000;
inline constexpr std::size_t waiting_conversions_limit = 10'000;

// What the routes and jobs of one service share: the tools in use, what is known of their health
// and what earlier starts found of them (`tool_cache`: the cache's file, empty for none), the
// registries, the folder its jobs work in, the user's settings (`settings_files`: where they
// live, empty for memory only), the history of saved files (`history_database`: its file, empty
// for none), and the queues in which conversions, link downloads and metadata runs wait for their
// turn. The registries belong to whoever starts the service and outlive it.
struct ServiceContext {
    ServiceContext(ToolPaths found, TaskRegistry& task_registry,
                   DownloadRegistry& downloads_registry, std::filesystem::path work_folders,
                   std::filesystem::path tool_cache = {}, SettingsFiles settings_files = {},
                   std::filesystem::path history_database = {})
        : tools{std::move(found)},
          tool_checks{std::move(tool_cache)},
          tasks{task_registry},
          downloads{downloads_registry},
          work_base{std::move(work_folders)},
          metadata{work_base},
          settings{std::move(settings_files)},
          history{std::move(history_database)} {}

    ToolSet tools;
    ToolCheckCache tool_checks;
    ToolHealth health;
    TaskRegistry& tasks;
    DownloadRegistry& downloads;
    // Where jobs make their work folders and metadata runs their unnamed files: the service's
    // private folder in the system temporary directory.
    std::filesystem::path work_base;
    // As many turns as the machine has cores: more ffmpeg processes than cores only share the
    // same cores more slowly. Safe from any thread.
    mutable TurnQueue conversions{std::max(1u, std::thread::hardware_concurrency()),
                                  waiting_conversions_limit};
    mutable MetadataRuns metadata;
    // What the user chose; read afresh by every run of yt-dlp.
    mutable SettingsStore settings;
    // As many turns as the user lets links download at once; a change of the setting changes
    // them. Metadata runs do not wait here: they have their own queue.
    mutable TurnQueue link_downloads{settings.current().parallel_downloads,
                                     waiting_downloads_limit};
    // The files the user saved; written off the threads that serve connections.
    mutable HistoryStore history;
};

using SharedContext = std::shared_ptr<const ServiceContext>;

}  // namespace harvelo
