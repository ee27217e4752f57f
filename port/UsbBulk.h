#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "port/UsbProgrammers.h"

// The USB seam of the CH341A backend: bulk transfers and nothing of the
// device's protocol, which the backend and the simulated device each know
// from their own sources.
// What the backend needs from libusb, and nothing more, so that a simulated
// device or a test can stand in for the real one.
class UsbBulk {
public:
    enum class Open { Ok, NoDevice, Denied, Busy, Failed };

    virtual ~UsbBulk() = default;
    // Every CH341A on the bus, in programmer mode (1a86:5512) or in serial
    // mode (1a86:5523), in the bus's order.
    virtual std::vector<UsbDevice> list() = 0;
    // Opens the device and claims interface 0.
    virtual Open open(const UsbDevice& device) = 0;
    virtual void close() = 0;
    // Bytes moved, or -1 when the transfer failed.
    virtual int bulkOut(const uint8_t* data, int length) = 0;
    virtual int bulkIn(uint8_t* data, int capacity) = 0;
    // Reads IN with a short timeout until nothing more comes: answers left by
    // a run that was cut off between its OUT and its IN. The bytes thrown away.
    virtual int drain() = 0;

    // One transfer of a batch: OUT `length` bytes from `out`, or IN up to
    // `length` bytes into `in`. `moved` gets the bytes moved, -1 on failure.
    struct Transfer {
        const uint8_t* out = nullptr;
        uint8_t* in = nullptr;
        int length = 0;
        int moved = -1;
    };
    // Makes the transfers in order, up to `inFlight` of them submitted at a
    // time (asynchronous transfers), and waits for them all. False when one
    // failed; the transfers after it are then not made (moved stays -1). By
    // default one at a time, through bulkOut and bulkIn.
    virtual bool transfers(Transfer* list, size_t count, int inFlight);
    // The settling wait after power-on (virtual time in the simulation).
    virtual void sleepMs(int ms) = 0;
};
