/*
 * Runs one piece of work on a worker and turns its outcome, exceptions included, into one answer
 * sent over a channel.
 */
#include "app/answer_worker.hpp"

#include <exception>
#include <utility>

#include "app/language.hpp"
#include "core/worker.hpp"

namespace varnwick {

Result<Receiver<WorkAnswer>> start_answer_worker(std::string_view name, std::function<WorkAnswer()> work,
                                                 RepaintNotifier repaint) {
    auto channel = make_channel<WorkAnswer>();
    auto worker = spawn_worker(name, kDefaultWorkerStack,
                               [work = std::move(work), tx = std::move(channel.sender), repaint]() mutable {
                                   WorkAnswer answer;
                                   try {
                                       answer = work();
                                   } catch (const std::exception& e) {
                                       answer = word(internal_error_text(e.what()));
                                   } catch (...) {
                                       answer = word(internal_error_text("unknown exception"));
                                   }
                                   tx.send(std::move(answer));
                                   // The answer is sent and the sender let go before the repaint
                                   // request, so the frame it brings can already find the answer.
                                   tx = {};
                                   repaint.request();
                               });
    if (!worker) return worker.error();
    finish_in_background(std::move(worker).value());
    // The receiver is a member of channel, not a local of its own, so it is not moved on return
    // without std::move.
    return std::move(channel.receiver);
}

}  // namespace varnwick
