#pragma once
// Connects the program's worker threads to what the layers below cannot
// reach themselves: a worker's fault goes to standard error and, as a block,
// to the crash log; the platform's own threads start as workers handed to the
// exit wait. Installed once at start-up, after the crash log.
namespace varnwick {

void install_worker_hooks();

}  // namespace varnwick
