#include "state/ytdlp_options.hpp"

namespace harvelo {

YtdlpOptions ytdlp_options(const ServiceContext& /*context*/) { return {}; }

}  // namespace harvelo
