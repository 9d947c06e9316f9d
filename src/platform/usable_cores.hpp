#pragma once

namespace varnwick::platform {

// The cores this process may run on (a CPU set or container limits them),
// not all the machine has: more workers than these only share them. At least 1.
unsigned usable_cores();

}  // namespace varnwick::platform
