#pragma once
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <linux/ppdev.h>
#include <map>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <vector>
#include "port/DirectIo.h"
#include "port/PpdevAccess.h"

// A /proc/sys/dev/parport tree and a /dev directory in a temporary folder.
struct FakeTree {
    QTemporaryDir dir;
    PpdevPaths paths;

    FakeTree()
    {
        paths.procRoot = (dir.path() + "/proc/sys/dev/parport").toStdString();
        paths.devRoot = (dir.path() + "/dev").toStdString();
        QDir().mkpath(dir.path() + "/dev");
    }
    // parportN with its base-addr line, as the kernel writes it ("888\t1912"),
    // and its modes line when given.
    void addProc(int n, const QString& baseAddr, const QString& modes = QString())
    {
        const QString folder = QString::fromStdString(paths.procRoot) + "/parport" + QString::number(n);
        QDir().mkpath(folder);
        QFile file(folder + "/base-addr");
        file.open(QIODevice::WriteOnly);
        file.write(baseAddr.toLatin1() + "\n");
        if (!modes.isEmpty()) {
            QFile modesFile(folder + "/modes");
            modesFile.open(QIODevice::WriteOnly);
            modesFile.write(modes.toLatin1() + "\n");
        }
    }
    // The parport driver loaded, with no port found.
    void addDriver() { QDir().mkpath(QString::fromStdString(paths.procRoot)); }
    std::string device(int n) const { return paths.devRoot + "/parport" + std::to_string(n); }
};

// One parallel port as ppdev shows it.
struct FakeDevice {
    int openErrno = 0;     // EACCES: not in group lp
    int claimErrno = 0;    // the lp driver holds the port
    bool floating = false; // nothing answers: the data register reads 0xFF
    uint8_t data = 0x5A;
    uint8_t status = 0x7F;
    uint8_t control = 0xEC; // bit 5 set: left in reverse by someone
    bool reverse = true;
    bool claimed = false;
    bool exclusive = false;
};

// ppdev's ioctls over fake devices, keeping a log of every call.
class FakePpdev : public PpdevSystem {
public:
    std::map<std::string, FakeDevice> devices; // by path; a missing path has no node
    std::vector<std::string> log;
    std::map<int, std::string> open_;
    std::vector<uint8_t> dataWrites;
    size_t mostOpen = 0;
    int nextFd = 10;

    int open(const char* path, int) override
    {
        log.push_back(std::string("open ") + path);
        auto it = devices.find(path);
        if (it == devices.end()) {
            errno = ENOENT;
            return -1;
        }
        if (it->second.openErrno) {
            errno = it->second.openErrno;
            return -1;
        }
        open_[nextFd] = path;
        mostOpen = std::max(mostOpen, open_.size());
        return nextFd++;
    }
    int close(int fd) override
    {
        log.push_back("close");
        auto it = open_.find(fd);
        if (it == open_.end()) {
            errno = EBADF;
            return -1;
        }
        FakeDevice& d = devices[it->second];
        d.claimed = d.exclusive = false;
        open_.erase(it);
        return 0;
    }
    int ioctl(int fd, unsigned long request, void* arg) override
    {
        auto it = open_.find(fd);
        if (it == open_.end()) {
            errno = EBADF;
            return -1;
        }
        FakeDevice& d = devices[it->second];
        auto* byte = static_cast<unsigned char*>(arg);
        switch (request) {
        case PPEXCL:
            log.push_back("PPEXCL");
            d.exclusive = true;
            return 0;
        case PPCLAIM:
            log.push_back("PPCLAIM");
            if (d.claimErrno) {
                errno = d.claimErrno;
                return -1;
            }
            d.claimed = true;
            return 0;
        case PPRELEASE:
            log.push_back("PPRELEASE");
            d.claimed = false;
            return 0;
        default: break;
        }
        // The driver refuses register access to a port not claimed first.
        if (!d.claimed) {
            log.push_back("unclaimed access");
            errno = EINVAL;
            return -1;
        }
        switch (request) {
        case PPWDATA:
            d.data = *byte;
            dataWrites.push_back(*byte);
            return 0;
        case PPRDATA: *byte = d.floating ? 0xFF : d.data; return 0;
        case PPRSTATUS: *byte = d.status; return 0;
        case PPRCONTROL: *byte = d.control & 0x0F; return 0;
        case PPWCONTROL:
            log.push_back("PPWCONTROL " + std::to_string(*byte));
            d.control = static_cast<uint8_t>((d.control & 0xF0) | (*byte & 0x0F));
            return 0;
        case PPDATADIR:
            log.push_back("PPDATADIR " + std::to_string(*static_cast<int*>(arg)));
            d.reverse = *static_cast<int*>(arg) != 0;
            d.control = static_cast<uint8_t>(d.reverse ? d.control | 0x20 : d.control & ~0x20);
            return 0;
        default: errno = ENOTTY; return -1;
        }
    }

    bool anyOpen() const { return !open_.empty(); }
};

// The x86 I/O instructions; only the ranges granted by ioperm may be used.
class FakeDirectIo : public DirectIoSystem {
public:
    bool privileged = false;
    std::map<uint16_t, uint8_t> ports; // what answers; any other address floats at 0xFF
    std::set<uint16_t> granted;
    std::vector<std::pair<unsigned long, unsigned long>> requested; // every ioperm range asked for
    std::vector<uint16_t> touched;                                  // every address read or written
    std::vector<uint16_t> forbidden;                                // accesses the CPU would have refused

    int ioperm(unsigned long from, unsigned long count, int turnOn) override
    {
        requested.emplace_back(from, count);
        if (!privileged) {
            errno = EPERM;
            return -1;
        }
        for (unsigned long a = from; a < from + count; ++a) {
            if (turnOn)
                granted.insert(static_cast<uint16_t>(a));
            else
                granted.erase(static_cast<uint16_t>(a));
        }
        return 0;
    }
    uint8_t inb(uint16_t address) override
    {
        check(address);
        auto it = ports.find(address);
        return it == ports.end() ? 0xFF : it->second;
    }
    void outb(uint16_t address, uint8_t value) override
    {
        check(address);
        auto it = ports.find(address);
        if (it != ports.end())
            it->second = value;
    }

private:
    void check(uint16_t address)
    {
        touched.push_back(address);
        if (!granted.count(address))
            forbidden.push_back(address);
    }
};
