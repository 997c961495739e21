#pragma once
// Runs a piece of a test as an ordinary user: tests of what an ordinary user may not do
// (replace a read-only file, hand a file to another owner) then run under root as well.
#include <cerrno>
#include <exception>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vorlix::testing_util {

// The user a root process drops to: nobody.
inline constexpr uid_t kOrdinaryUid = 65534;
inline constexpr gid_t kOrdinaryGid = 65534;

// Runs body in a forked child, as nobody when this process is root (as this user
// otherwise), and returns what body returned: "" when all went as expected, else what went
// wrong. The child shares nothing with the test but the files; it must not start threads
// of the test's.
inline std::string AsOrdinaryUser(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGid) != 0 || ::setuid(kOrdinaryUid) != 0)) {
            result = "cannot drop to an ordinary user";
        } else {
            try {
                result = body();
            } catch (const std::exception& e) {
                result = std::string("raised: ") + e.what();
            }
        }
        if (result.empty()) result = "ok";
        (void)!::write(fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return "the child ended abnormally";
    return out == "ok" ? std::string() : out.empty() ? std::string("the child reported nothing") : out;
}

}  // namespace vorlix::testing_util
