#pragma once
#include <QtTest>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#include "microwire/Engine.h"
#include "port/Port.h"
#include "sim/SimMemory.h"
#include "support/SimulatedBoards.h"

// A simulated memory in the socket of a simulated board, the real backend
// over it, the lines and the engine: what every board's tests drive.
// - a device the backend owns (a CH341A's bus, a libftdi) is handed to it;
// - a device the backend only reaches (an Arduino behind its serial device)
//   stays with the rig, next to a backend made empty;
// - a Board of its own kind sits behind the whole USB route, no other board
//   plugged in.
template <typename Device, typename Access>
struct BoardRig {
    // `chip`: the memory in the socket (its index in the simulated chips), -1
    // for an empty socket; `args`: the device's own, the memory comes last.
    template <typename... Args>
    explicit BoardRig(int chip, Args&&... args)
        : memory(chip >= 0 ? std::make_unique<SimMemory>(chip) : nullptr),
          held(std::make_unique<Device>(std::forward<Args>(args)..., memory.get())), device(held.get()),
          access(over(held)), port(*access), engine(port)
    {
    }
    // Claims the board and powers the memory.
    bool start() { return port.DetectPort(lines::USB) && port.PowerOn(); }

    std::unique_ptr<SimMemory> memory;
    std::unique_ptr<Device> held; // the device, while the backend does not own it
    Device* device;
    std::unique_ptr<Access> access;
    Port port;
    Engine engine;

private:
    static std::unique_ptr<Access> over(std::unique_ptr<Device>& device)
    {
        if constexpr (std::is_constructible_v<Access, std::unique_ptr<Device>>) {
            return std::make_unique<Access>(std::move(device));
        } else if constexpr (std::is_base_of_v<Board, Device>) {
            std::vector<std::unique_ptr<Board>> boards;
            boards.push_back(std::move(device));
            return usbRouteWith(std::move(boards));
        } else {
            return std::make_unique<Access>();
        }
    }
};

// A simulated USB device saw only what it understands, paced as the memory
// needs, and its bus never had to wait a transfer into its time-out.
template <typename Device>
void checkUsbClean(const Device& device)
{
    QCOMPARE(device.firstProtocolError(), std::string());
    QCOMPARE(device.protocolErrors(), uint64_t(0));
    QCOMPARE(device.firstTimingViolation(), std::string());
    QCOMPARE(device.timingViolations(), uint64_t(0));
    QCOMPARE(device.bus.zeroLengthOuts(), uint64_t(0));
    QCOMPARE(device.bus.timeouts(), uint64_t(0));
}

// A memory's image of any bytes, the same for the same seed.
inline std::vector<uint8_t> randomImage(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Word `index` of an image, in either organisation (high byte first).
inline int wordOf(const std::vector<uint8_t>& bytes, int index, bool mode16)
{
    return mode16 ? bytes[2 * index] << 8 | bytes[2 * index + 1] : bytes[index];
}

inline void putWord(std::vector<uint8_t>& bytes, int index, int word, bool mode16)
{
    if (mode16) {
        bytes[2 * index] = static_cast<uint8_t>(word >> 8);
        bytes[2 * index + 1] = static_cast<uint8_t>(word);
    } else {
        bytes[index] = static_cast<uint8_t>(word);
    }
}
