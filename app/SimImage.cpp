#include "app/SimImage.h"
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
    if (fd_ >= 0)
        ::close(fd_);
}

SimImage::Outcome SimImage::open(const std::string& path, size_t size, const std::string& chipName,
                                 std::vector<uint8_t>& contents, std::string& error, int waitMs,
                                 const volatile std::sig_atomic_t* stop)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    const std::string unused = " : il n'est pas utilisé.";
    path_ = path;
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
        return Outcome::Opened;
    }
}

bool SimImage::save(const std::vector<uint8_t>& bytes)
{
    // Until a file is held, the image was missing: it is created, never
    // replaced, so that a run that started from a blank memory cannot undo
    // what another run saved meanwhile.
    const bool held = fd_ >= 0;
    return files::safeSave(path_, bytes.data(), bytes.size(), &fd_, held);
}
