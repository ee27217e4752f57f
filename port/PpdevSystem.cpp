#include "port/PpdevSystem.h"
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
class LinuxPpdevSystem : public PpdevSystem {
public:
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
    int close(int fd) override { return ::close(fd); }
};
}

PpdevSystem& linuxPpdevSystem()
{
    static LinuxPpdevSystem system;
    return system;
}
