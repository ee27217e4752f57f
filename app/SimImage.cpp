#include "app/SimImage.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include "files/SafeSave.h"

namespace {
std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool readAll(int fd, std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
}

SimImage::~SimImage()
{
    closeWriter();
    if (fd_ >= 0)
        ::close(fd_);
}

void SimImage::closeWriter()
{
    if (writer_ >= 0 && writer_ != fd_)
        ::close(writer_);
    writer_ = -1;
    written_.clear();
}

SimImage::Outcome SimImage::open(const std::string& path, size_t size, const std::string& chipName,
                                 std::vector<uint8_t>& contents, std::string& error, int waitMs,
                                 const volatile std::sig_atomic_t* stop)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    const std::string unused = " : il n'est pas utilisé.";
    path_ = path;
    closeWriter();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    for (;;) {
        // O_NONBLOCK: opening a FIFO must not wait for a writer.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (files::targetKind(path) != files::TargetKind::Missing) {
                error = "Le dossier du fichier image " + quoted(path) + " n'existe pas" + unused;
                return Outcome::Refused;
            }
            // A blank memory. Nothing is written before the memory changes
            // (detect never writes); the first save then takes the name only
            // if no other run took it meanwhile.
            contents.assign(size, 0xFF);
            fd_ = -1;
            return Outcome::Opened;
        }
        if (fd < 0) {
            switch (errno) {
            case EACCES: error = "Le fichier image " + quoted(path) + " ne peut pas être lu" + unused; break;
            case ELOOP: error = "Le fichier image " + quoted(path) + " est une boucle de liens" + unused; break;
            default: error = "Ouverture du fichier image " + quoted(path) + " impossible" + unused; break;
            }
            return Outcome::Refused;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            error = "Le fichier image " + quoted(path) + " n'est pas un fichier ordinaire" + unused;
            return Outcome::Refused;
        }
        if (st.st_nlink > 1) {
            ::close(fd);
            error = "Le fichier image " + quoted(path) + " a plusieurs noms (liens physiques)" + unused;
            return Outcome::Refused;
        }
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                ::close(fd);
                error = "Verrouillage du fichier image " + quoted(path) + " impossible" + unused;
                return Outcome::Refused;
            }
            if (Clock::now() >= deadline || (stop && *stop)) {
                ::close(fd);
                error = "La mémoire simulée " + quoted(path) + " est occupée par un autre programme.";
                return Outcome::Busy;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The holder may have saved meanwhile: then the name bears a newer
        // file, and that one is taken instead.
        struct stat named;
        if (::stat(path.c_str(), &named) != 0 || !sameFile(named, st)) {
            ::close(fd);
            continue;
        }
        if (static_cast<size_t>(st.st_size) != size) {
            ::close(fd);
            error = "Le fichier image " + quoted(path) + " fait " + std::to_string(st.st_size) + " octets au lieu de "
                    + std::to_string(size) + " pour une " + chipName + unused;
            return Outcome::Refused;
        }
        contents.assign(size, 0);
        if (!readAll(fd, contents)) {
            ::close(fd);
            error = "Le fichier image " + quoted(path) + " ne peut pas être lu" + unused;
            return Outcome::Refused;
        }
        fd_ = fd;
        // The same file opened again for writing, through the descriptor
        // (never the name, which may have changed meanwhile). A read-only
        // image stays to the first save, which replaces it as before.
        const int writer = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC);
        struct stat reopened;
        if (writer >= 0 && ::fstat(writer, &reopened) == 0 && sameFile(reopened, st)) {
            writer_ = writer;
            written_ = contents;
        } else if (writer >= 0) {
            ::close(writer);
        }
        return Outcome::Opened;
    }
}

bool SimImage::save(const std::vector<uint8_t>& bytes)
{
    if (writer_ >= 0 && writeChanged(bytes))
        return true;
    // Until a file is held, the image was missing: it is created, never
    // replaced, so that a run that started from a blank memory cannot undo
    // what another run saved meanwhile.
    const bool held = fd_ >= 0;
    closeWriter();
    if (!files::safeSave(path_, bytes.data(), bytes.size(), &fd_, held))
        return false;
    // The new file, opened for writing by the safe save, is held and written from now on.
    writer_ = fd_;
    written_ = bytes;
    return true;
}

bool SimImage::writeChanged(const std::vector<uint8_t>& bytes)
{
    // A file no longer at the name (replaced or removed behind our back) or
    // cut to another size takes the safe save again, which puts a whole
    // image back at the name. pwrite rather than a shared mapping: a file
    // shortened by someone else stays an error here, never a SIGBUS.
    struct stat st;
    if (bytes.size() != written_.size() || ::fstat(writer_, &st) != 0 || st.st_nlink != 1
        || static_cast<size_t>(st.st_size) != bytes.size())
        return false;
    size_t first = 0;
    while (first < bytes.size() && bytes[first] == written_[first])
        ++first;
    size_t end = bytes.size();
    while (end > first && bytes[end - 1] == written_[end - 1])
        --end;
    size_t done = first;
    while (done < end) {
        const ssize_t n = ::pwrite(writer_, bytes.data() + done, end - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.begin() + static_cast<std::ptrdiff_t>(end),
              written_.begin() + static_cast<std::ptrdiff_t>(first));
    return true;
}
