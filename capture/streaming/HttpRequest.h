// The few HTTP rules the stream server lives by, on plain strings: where a
// request's head ends, what it asks for, and the answers it gets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tandrel::streaming {

// Bounds on what a client may send before it is answered; beyond them it
// gets 414 or 431 and is closed.
inline constexpr std::size_t kMaxRequestLine = 2048;
inline constexpr std::size_t kMaxRequestHead = 8192;

// Length of the request head in `received` including its blank line, 0
// while it is incomplete.
std::size_t RequestHeadLength(std::string_view received);

// The status a complete or overlong request head earns: 200 for GET of
// `streamPath` (a query is ignored), else 400, 404, 405, 414 or 431.
// `complete` says whether the blank line was seen.
int CheckStreamRequest(std::string_view head, bool complete, std::string_view streamPath);

// A whole answer without a body for `status` (anything but 200), closing
// the connection.
std::string ErrorAnswer(int status);
// The head that starts a stream of `contentType`.
std::string StreamAnswer(std::string_view contentType);

} // namespace tandrel::streaming
