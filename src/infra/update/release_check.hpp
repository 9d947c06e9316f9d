#pragma once
// Asks the release-listing service for the latest release and compares it
// with the running version. The listing is read over HTTPS only (redirects
// included), with the service's certificate verified, a size cap on the
// answer and a nesting cap on its JSON, so that a hostile or broken answer
// ends the check with a failure text instead of a hang or a crash.
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "core/cancel.hpp"
#include "domain/message.hpp"

namespace varnwick {

// Where a release's page lives in the browser (the service's address is a
// setting).
inline constexpr std::string_view kReleasePageBase = "https://github.com/varnwick/varnwick/releases/tag/";

// The running program's version as the service's tags name it.
inline constexpr std::string_view kProductVersion = "0.8.0";

// Limits on the answer: a release record with its assets is a few kilobytes.
inline constexpr std::size_t kReleaseAnswerMaxBytes = 1024 * 1024;
inline constexpr int kReleaseAnswerMaxDepth = 32;

struct ReleaseNewer {
    std::string version;   // "1.2.3"
    std::string page_url;  // the release's page, made from the tag, never taken from the answer
};
struct ReleaseCurrent {};
enum class ReleaseFailure {
    NotHttps,           // the configured address is not an https address
    Unreachable,        // no connection to the service
    TimedOut,           // the service did not answer within the time-out
    Certificate,        // TLS failed: certificate or handshake
    PlainRedirect,      // a redirect to an address that is not https
    HttpStatus,         // an answer other than 200
    TooLarge,           // more than kReleaseAnswerMaxBytes
    NotARecord,         // not JSON, too deep, or no tag
    UnknownVersion,     // a tag that is not "v" + three numbers
    Network,            // any other transfer error
};
struct ReleaseFailed {
    ReleaseFailure failure = ReleaseFailure::Network;
    std::string detail;  // the status code or the transfer library's text, where there is one
};
struct ReleaseCancelled {};
using ReleaseOutcome = std::variant<ReleaseNewer, ReleaseCurrent, ReleaseFailed, ReleaseCancelled>;

// Judges a release record (the service's JSON answer) against `current`.
ReleaseOutcome judge_release_record(std::string_view body, std::string_view current);

// Fetches the listing at `url` and judges it; blocks for up to 30 s, less
// when `cancel` is set (checked several times a second).
ReleaseOutcome check_latest_release(const std::string& url, std::string_view current, const CancelFlag& cancel);

// The outcome as the interface shows it, in the interface language
// (empty for a cancelled check).
Message release_outcome_text(const ReleaseOutcome& outcome, std::string_view current);

}  // namespace varnwick
