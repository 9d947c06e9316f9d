#pragma once
// Replies on an FTP control connection: a three-digit code and one or more
// lines ("123-first … 123 last" for several). Pure, so that damaged input
// can be fed to it in tests.
#include <cstddef>
#include <string>
#include <string_view>

namespace varnwick {

struct FtpReply {
    int code = 0;
    std::string text;  // every line of the reply without line ends, joined by "\n"
};

enum class ReplyScan : unsigned char { Incomplete, Complete, Malformed };

// A reply larger than this is taken as a broken server.
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;

// Looks for one whole reply at the start of `buffered`. On Complete, `reply`
// is filled and `consumed` is its length in bytes, line ends included.
ReplyScan scan_reply(std::string_view buffered, FtpReply& reply, std::size_t& consumed);

}  // namespace varnwick
