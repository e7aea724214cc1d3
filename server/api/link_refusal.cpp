/*
 * Maps the reason a link was refused to fixed words, some of which depend on the wording the route
 * asks for.
 */
#include "api/link_refusal.hpp"

namespace harvelo {

std::string_view link_refusal_text(LinkRefusal refusal, LinkWording wording) {
    const bool please = wording == LinkWording::please_provide;
    switch (refusal) {
        case LinkRefusal::not_a_youtube_video:
            return please ? "Please provide a valid YouTube video URL." : "Invalid YouTube URL.";
        case LinkRefusal::other_scheme:
            return "Only http and https links are supported.";
        case LinkRefusal::user_info:
            return "Links with a user name or password are not supported.";
        case LinkRefusal::not_a_playlist:
            return "This link is not a playlist or a channel.";
        case LinkRefusal::not_a_link:
            // Leaves the switch for the general words below, which also answer a value that none
            // of the cases names.
            break;
    }
    return please ? "Please provide a valid video link." : "Invalid video link.";
}

}  // namespace harvelo
