/*
 * Judges a stream request's head and builds the replies, working on strings with no sockets
 * involved: RequestHeadLength finds where the head ends, CheckStreamRequest maps it to a status,
 * and ErrorAnswer or StreamAnswer turn that status into the bytes sent back.
 */
#include "HttpRequest.h"

namespace tandrel::streaming {

namespace {

std::string_view Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

bool IsToken(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s) {
        // A method must be a nonempty run of uppercase ASCII letters.
        if (c < 'A' || c > 'Z')
            return false;
    }
    return true;
}

} // namespace

std::size_t RequestHeadLength(std::string_view received) {
    // Bare LF line ends are common in hand-typed requests.
    const std::size_t crlf = received.find("\r\n\r\n");
    const std::size_t lf = received.find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos)
        return 0;
    // Whichever terminator comes first wins; "GET / HTTP/1.0\n\n" has its "\n\n" at 14 and yields
    // 16.
    if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

int CheckStreamRequest(std::string_view head, bool complete, std::string_view streamPath) {
    const std::size_t lineEnd = head.find('\n');
    // With no line end yet, the whole text counts as the request line.
    if (lineEnd == std::string_view::npos) {
        if (head.size() > kMaxRequestLine)
            return 414;
        return complete ? 400 : 431;
    }
    if (lineEnd > kMaxRequestLine)
        return 414;
    // Past this point the request line fits, so an unfinished head is blamed on its header fields.
    if (!complete)
        return 431;
    std::string_view line = head.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);

    const std::size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos)
        return 400;
    const std::size_t sp2 = line.find(' ', sp1 + 1);
    // Exactly two spaces are required, so extra or doubled spaces give 400.
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return 400;
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    // Only the "HTTP/" prefix of the version is checked.
    if (!IsToken(method) || target.empty() || version.substr(0, 5) != "HTTP/")
        return 400;
    if (method != "GET")
        return 405;
    const std::string_view path = target.substr(0, target.find('?'));
    // "GET /live?x=1 HTTP/1.1" with streamPath "/live" yields 200; any other path, even "/live/",
    // yields 404.
    return path == streamPath ? 200 : 404;
}

std::string ErrorAnswer(int status) {
    std::string reason(Reason(status));
    // The body repeats the status line, so 404 gives "404 Not Found\r\n" and Content-Length 15.
    std::string body = std::to_string(status) + " " + reason + "\r\n";
    std::string answer = "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\n";
    if (status == 405)
        answer += "Allow: GET\r\n";
    answer += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n\r\n" + body;
    return answer;
}

std::string StreamAnswer(std::string_view contentType) {
    std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: ";
    answer += contentType;
    // There is no Content-Length: under HTTP/1.0 with Connection: close the stream ends when the
    // socket closes.
    answer += "\r\nCache-Control: no-cache\r\nPragma: no-cache\r\nConnection: close\r\n\r\n";
    return answer;
}

} // namespace tandrel::streaming
