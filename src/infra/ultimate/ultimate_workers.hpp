#pragma once
// The threads that talk to a C64 Ultimate for the program (control tasks,
// joystick readers). Each stays listed until it has ended and is joined
// then, so that none is detached and the exit knows what still runs, which
// of it writes into a machine, and whose requests to abandon.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "domain/result.hpp"
#include "infra/ultimate/ultimate_client.hpp"

namespace varnwick {

struct UltimateWorkerKind {
    // A freeze: the C64 must be put back before the program may end.
    bool writes_machine = false;
    // Set to ask the worker to end early (it still puts the C64 back).
    std::shared_ptr<std::atomic<bool>> stop;
};

// Starts `body` on a thread named `name` that talks to `client`. The
// system's text when no thread can be made. The body's own faults are its
// business; the thread counts as ended however it ends.
Status ultimate_spawn_worker(std::string_view name, std::shared_ptr<UltimateClient> client, UltimateWorkerKind kind,
                             std::function<void()> body);

// Joins the workers that have ended; how many still run.
std::size_t ultimate_join_ended_workers();

// How many running workers write into a machine.
std::size_t ultimate_machine_writers_running();

// Asks every running worker that can to end early (the program is closing).
void ultimate_ask_workers_to_stop();

// Abandons the requests of every device a running worker talks to: each of
// them ends within about a second.
void ultimate_abandon_running_workers();

// Waits up to `limit` for every worker to end and joins those that did;
// true when none runs any more.
bool ultimate_join_workers_within(std::chrono::milliseconds limit);

}  // namespace varnwick
