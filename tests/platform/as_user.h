#pragma once
// Running a piece of a test as another user: a child process that has become
// that user (and its groups) does the work and hands back its answer as text.
// Only root can become another user; elsewhere the answer is nothing.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// The user nobody has by convention; any uid without rights would do.
inline constexpr uid_t kNobody = 65534;

inline std::optional<std::string> asUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                         const std::function<std::string()>& work)
{
    if (geteuid() != 0)
        return std::nullopt;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return std::nullopt;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == -1)
        return std::nullopt;
    if (child == 0) {
        close(pipeEnds[0]);
        std::string answer;
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            answer = "could not become the user";
        else
            answer = work();
        const char* data = answer.data();
        std::size_t left = answer.size();
        while (left > 0) {
            const ssize_t written = write(pipeEnds[1], data, left);
            if (written <= 0)
                break;
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return answer;
}

} // namespace testing_support
