#pragma once
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

// The simulated memory's image file (VELKOR_SIM_IMAGE), held for the whole
// run as a real port is taken exclusively: an exclusive flock() on the file
// that bears the name, carried over to each new file a save puts there, so
// that two runs never both work from one image and undo each other's writes.
class SimImage {
public:
    SimImage() = default;
    ~SimImage();
    SimImage(const SimImage&) = delete;
    SimImage& operator=(const SimImage&) = delete;

    enum class Outcome { Opened, Busy, Refused };

    // Takes `path` (bytes, as given) and reads the memory from it: exactly
    // `size` bytes. Only a missing file is a blank memory; it is created, and
    // held from then on, by the first save. A folder, a device, a FIFO,
    // a link loop, an unreadable file, a file with several names or one of
    // another size is refused with `error` set. When another run holds the
    // image, waits up to `waitMs`, then answers Busy.
    // A set *stop (a signal noted by velkor-cli) ends the wait at once: Busy.
    Outcome open(const std::string& path, size_t size, const std::string& chipName, std::vector<uint8_t>& contents,
                 std::string& error, int waitMs = kWaitMs, const volatile std::sig_atomic_t* stop = nullptr);

    // Puts `bytes` in the image, still held. A missing image is created, and
    // a read-only one replaced, through the safe save; from then on, as for
    // an image opened for writing, only the bytes that changed are written
    // into the file, in place: memory speed, and what was written survives
    // the program being killed, as in a real chip (not a power cut).
    bool save(const std::vector<uint8_t>& bytes);

    static constexpr int kWaitMs = 2000;

private:
    bool writeChanged(const std::vector<uint8_t>& bytes);
    void closeWriter();

    std::string path_;
    int fd_ = -1; // holds the lock
    // The held file opened for writing (fd_ itself after a safe save), and
    // what it holds; -1 until the image can be written in place.
    int writer_ = -1;
    std::vector<uint8_t> written_;
};
