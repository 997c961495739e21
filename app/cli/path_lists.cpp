/*
 * Reads a list of paths from a file or standard input, cuts it into entries, and parses which
 * share of a list one process takes. The whole source is in memory before the first entry is cut.
 * A stop while reading is not an error: the text so far is returned and split like a complete one,
 * so its last path may be cut short and the caller has to check for the stop itself.
 */
#include "app/cli/path_lists.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/exceptions.h"

namespace vorlix::cli {

std::vector<std::string> SplitPathList(const std::string& text, bool nulSeparated) {
    const char end = nulSeparated ? '\0' : '\n';
    std::vector<std::string> paths;
    size_t from = 0;
    while (from < text.size()) {
        size_t to = text.find(end, from);
        if (to == std::string::npos) to = text.size();
        // Only a terminated line loses its "\r": "a\r\n\nb\r" gives "a" and "b\r", the empty line
        // between them being dropped.
        size_t last = to;
        // A list made on another system ends its lines with "\r\n".
        if (!nulSeparated && to < text.size() && last > from && text[last - 1] == '\r') --last;
        if (last > from) paths.push_back(text.substr(from, last - from));
        from = to + 1;
    }
    return paths;
}

std::string ReadListFile(const std::string& source, const char* what, bool (*stopped)()) {
    const bool standardInput = source == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw EFOpenError(std::string("Cannot open ") + what + " \"" + source + "\": " + std::strerror(error),
                          ErrorKind::CannotOpen, {source}, error);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        if (stopped) {
            // A signal handler's stop does not end a read, which is restarted after it; a
            // poll is not, and the timeout covers a signal that comes just before it.
            pollfd wait{fd, POLLIN, 0};
            const int ready = ::poll(&wait, 1, 250);
            if (stopped()) {
                if (!standardInput) ::close(fd);
                break;
            }
            // Any other poll failure goes on to the read, which reports the error.
            if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Saved first, since close may change errno before the message is built.
        const int error = errno;
        if (!standardInput) ::close(fd);
        if (n < 0)
            throw EReadError(std::string("Cannot read ") + what + " \"" + source + "\": " + std::strerror(error),
                             ErrorKind::CannotRead, {source}, error);
        break;
    }
    return text;
}

std::vector<std::string> ReadPathList(const std::string& source, bool nulSeparated, bool (*stopped)()) {
    return SplitPathList(ReadListFile(source, "the list", stopped), nulSeparated);
}

bool ParseShard(const std::string& text, Shard& shard) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    auto number = [](const std::string& digits, size_t& value) {
        // Nine digits at most, leading zeros included, keep the value below 10^9, so it cannot
        // overflow.
        if (digits.empty() || digits.size() > 9) return false;
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<size_t>(c - '0');
        }
        return true;
    };
    // Filled apart, so that the caller's shard is unchanged on failure. In "1/2/3" the count is
    // "2/3", which the digit check refuses.
    Shard s;
    if (!number(text.substr(0, slash), s.index) || !number(text.substr(slash + 1), s.count)) return false;
    if (s.count == 0 || s.index >= s.count) return false;
    shard = s;
    return true;
}

}  // namespace vorlix::cli
