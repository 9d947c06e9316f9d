#pragma once
// MTP devices on USB through libmtp.
#include <memory>

#include "infra/mtp/mtp_backend.hpp"

namespace varnwick {

std::shared_ptr<MtpBackend> libmtp_backend_new();

}  // namespace varnwick
