/*
 * Supplies a ready-made cancellation error that Error::is_cancelled recognises by its kind.
 */
#include "domain/error.hpp"

namespace varnwick {

Error cancelled_error() { return Error(ErrorKind::Interrupted, msg("Cancelled")); }

}  // namespace varnwick
