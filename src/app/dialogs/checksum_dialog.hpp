#pragma once
// "Verify SHA-256 checksum": the hash of one file computed on a worker while
// the dialog shows, and compared with a checksum the user pastes. Dropping the
// dialog (closed or replaced) tells the worker to stop.
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/repaint.hpp"

namespace varnwick {

class WindowControl;
struct DialogKeys;
enum class DialogEnding;

struct ChecksumPending {};
struct ChecksumHash {
    std::string hex;  // 64 lower-case digits
};
struct ChecksumError {
    std::string text;
};
using ChecksumResult = std::variant<ChecksumPending, ChecksumHash, ChecksumError>;
// What the worker sends: never pending.
using ChecksumMessage = std::variant<ChecksumHash, ChecksumError>;

// Sets the flag when the last owner lets go of it.
class CancelOnDrop {
public:
    CancelOnDrop() = default;
    explicit CancelOnDrop(CancelFlag flag) : flag_(std::move(flag)), armed_(true) {}
    CancelOnDrop(CancelOnDrop&& o) noexcept : flag_(o.flag_), armed_(std::exchange(o.armed_, false)) {}
    CancelOnDrop& operator=(CancelOnDrop&& o) noexcept;
    CancelOnDrop(const CancelOnDrop&) = delete;
    CancelOnDrop& operator=(const CancelOnDrop&) = delete;
    ~CancelOnDrop();
    const CancelFlag& flag() const { return flag_; }

private:
    CancelFlag flag_;
    bool armed_ = false;
};

// The worker's side of one calculation: its answer channel and the flag that
// is set when the dialog lets go of it.
struct ChecksumRun {
    Receiver<ChecksumMessage> result_receiver;
    CancelOnDrop cancel;
};

struct ChecksumDialog {
    // Shared so that the dialog state stays copyable; the last holder's drop
    // stops the worker.
    std::shared_ptr<ChecksumRun> run;
    ChecksumResult result = ChecksumPending{};
    std::string path;
    std::string published;
};

// Starts the worker ("sha256") and gives the dialog with the result pending, or
// holding the error when no thread could be started.
ChecksumDialog checksum_start(const std::string& path, RepaintNotifier repaint);

// The hash of one local regular file, read in 64 KiB pieces with the flag
// tested before each; upper-level callers show their own cancellation.
ChecksumMessage checksum_compute(const std::string& path, const CancelFlag& cancel);

// Takes the worker's answer when there is one, without waiting.
void checksum_take_result(ChecksumDialog& dialog);

// The status under the published field.
enum class ChecksumStatus { None, NotAChecksum, Match, Mismatch };
ChecksumStatus checksum_status(const std::string& published, const ChecksumResult& result);

// One frame: polls, draws, and closes on Close, Escape or the frame's button.
DialogEnding checksum_dialog_frame(ChecksumDialog& dialog, const DialogKeys& keys, float available_width,
                                   WindowControl& window);

}  // namespace varnwick
