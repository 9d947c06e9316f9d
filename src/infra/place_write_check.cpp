/*
 * Refuses a target whose place lacks the WriteFile capability, giving that answer's text as
 * PermissionDenied; otherwise the platform's check of the path decides.
 */
#include "infra/place_write_check.hpp"

#include <string>

#include "domain/place_capabilities.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {

Status place_write_check(std::string_view target) {
    const ClassifiedPlace place = classify_place(target);
    if (const CapabilityAnswer can = place_can(place, Capability::WriteFile); !can)
        return Error(ErrorKind::PermissionDenied, can.text());
    return platform::safe_write_check_target(target);
}

}  // namespace varnwick
