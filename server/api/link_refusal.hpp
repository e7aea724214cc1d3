#pragma once

#include <string_view>

#include "url/media_link.hpp"

namespace harvelo {

// How a route words a refused link: the routes that look a video up and convert its audio ask
// the user for a valid link; the format list and the video download call the link invalid.
enum class LinkWording { please_provide, invalid };

// The 400 answer's words for a refused link. A YouTube host that names no video keeps the YouTube
// words; a scheme other than http and https and user information before the host say so.
std::string_view link_refusal_text(LinkRefusal refusal, LinkWording wording);

}  // namespace harvelo
