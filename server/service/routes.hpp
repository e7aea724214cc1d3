#pragma once

#include "http/router.hpp"
#include "state/service_context.hpp"

namespace harvelo {

// The service's route table, in registration order.
http::Router build_router(SharedContext context);

}  // namespace harvelo
