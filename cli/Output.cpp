#include "cli/Output.h"
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include "cli/Commands.h"
#include "cli/ExitStatus.h"

namespace output {

void guardStandardDescriptors()
{
    struct Stand {
        int fd;
        const char* device;
        int flags;
    };
    static const Stand stands[] = {{STDIN_FILENO, "/dev/null", O_RDONLY},
                                   {STDOUT_FILENO, "/dev/full", O_WRONLY},
                                   {STDERR_FILENO, "/dev/null", O_WRONLY}};
    for (const Stand& s : stands) {
        if (::fcntl(s.fd, F_GETFD) >= 0)
            continue;
        const int fd = ::open(s.device, s.flags);
        if (fd >= 0 && fd != s.fd) {
            ::dup2(fd, s.fd);
            ::close(fd);
        }
    }
}

bool standardOutputWritten()
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int checked(int status)
{
    if (standardOutputWritten())
        return status;
    complain("Écriture sur la sortie standard impossible !");
    return status == exitstatus::Success ? exitstatus::IoError : status;
}

} // namespace output
