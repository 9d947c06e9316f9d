#pragma once
// Threads of the platform's own facilities (the folder-watch reader, the
// reaper of launched programs, a file-system query that may hang). The layer
// sits below the program's worker threads, so the program installs the
// starter at start-up: the thread is then named, owned by the program's exit
// wait, asked to stop at exit and reported like every other worker.
#include <functional>
#include <string_view>

namespace varnwick::platform {

// Starts `body` on a thread named `name`; `ask_to_stop` (may be empty) is
// called at the program's exit, before it waits for the thread. False when
// no thread could be started.
using BackgroundThreadStarter = bool (*)(std::string_view name, std::function<void()> body,
                                         std::function<void()> ask_to_stop);
void set_background_thread_starter(BackgroundThreadStarter starter);

// Starts through the installed starter. Before one is installed (the
// platform's own tests) the thread is kept until the process ends.
bool start_background_thread(std::string_view name, std::function<void()> body,
                             std::function<void()> ask_to_stop = {});

}  // namespace varnwick::platform
