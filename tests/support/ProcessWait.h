#pragma once
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <sys/ioctl.h>

// Whether the program running as `pid` (its executable's name ends with
// `program`) has a handler of its own for `signal`: it installs them once it
// has started, so this is the moment a signal reaches its handler and not
// the default action.
inline bool catchesSignal(qint64 pid, int signal, const QString& program)
{
    if (!QFileInfo(QString("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(program))
        return false;
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Waits, at most `timeoutMs`, until catchesSignal() holds.
inline bool waitUntilCatching(qint64 pid, int signal, const QString& program, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&] { return catchesSignal(pid, signal, program); }, timeoutMs);
}

// The state letter of a process (R running, S sleeping, ...), from
// /proc/PID/stat; 0 when there is no such process.
inline char processState(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')'); // the name may hold spaces and brackets
    return end >= 0 && end + 2 < line.size() ? line.at(end + 2) : 0;
}

// Whether nothing written into the pipe or FIFO `fd` (either end) waits to be read.
inline bool pipeEmpty(int fd)
{
    int waiting = -1;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
}

// The process of the program `program` (its executable's name ends with it)
// that has `path` open; -1 if none.
inline qint64 processHolding(const QString& path, const QString& program)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool number = false;
        pid.toLongLong(&number);
        if (!number || !QFileInfo("/proc/" + pid + "/exe").symLinkTarget().endsWith(program))
            continue;
        const QFileInfoList fds = QDir("/proc/" + pid + "/fd")
                                      .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& fd : fds)
            if (fd.symLinkTarget() == target)
                return pid.toLongLong();
    }
    return -1;
}
