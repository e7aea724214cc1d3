#pragma once

#include "../lifecycle/turn_queue.hpp"

namespace harvelo {

// The process's queue of conversions: as many turns as the machine has cores. More ffmpeg
// processes than cores only share the same cores more slowly.
TurnQueue& conversion_queue();

}  // namespace harvelo
