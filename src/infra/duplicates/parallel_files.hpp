#pragma once
// Work on many files at once: up to one worker thread per usable core
// ("duplicate-hash"), each taking the next index in turn. The caller hears of
// every finished index on its own thread, in finishing order, so that what it
// keeps (groups, progress) needs no lock; every worker is joined before the
// call returns, a cancelled run included.
#include <cstddef>
#include <functional>

#include "core/cancel.hpp"
#include "domain/result.hpp"

namespace varnwick {

// `work(i)` runs on a worker for each index not reached by a cancel; it must
// keep its result in a slot of its own. `finished(i)` runs on the calling
// thread. Fails only when a worker's work threw.
Status for_each_file_in_parallel(std::size_t count, const CancelFlag& cancel,
                                 const std::function<void(std::size_t)>& work,
                                 const std::function<void(std::size_t)>& finished);

}  // namespace varnwick
