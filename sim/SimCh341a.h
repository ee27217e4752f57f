#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include "port/UsbBulk.h"
#include "sim/SimUsbBus.h"
#include "sim/SimMemory.h"

// A CH341A with its 93Cxx adapter, as the USB bus shows it, from WCH's own
// documents rather than from our backend. Every bulk OUT transfer is cut into
// 32-byte packets, each one UIO stream that must open with 0xAB; 0x20 ends
// it and whatever follows in the packet is ignored. The sub-commands set
// directions and outputs, wait, or read D0-D7; the reads of one stream come
// back as one IN packet, kept until read, even across close and open. The
// memory's pins follow the adapter: CS on D0, CLK on D3, DI on D5, DO on D7,
// ORG on the jumper, the supply always on.
//
// Its bulk endpoints are a SimUsbBus: transfers in order per endpoint, one
// answer packet kept (VELKOR_SIM_USB_IN_PACKETS) and OUT packets NAKed while
// it waits, a time-out where nothing can move.
//
// Virtual time: each UIO sub-command takes about 0.75 us (as public drivers
// measured it), a 0xC0|n wait n us more, and each round trip the host's
// latency (a batch of transfers in flight counts once). Line changes faster
// than the chip's datasheet allows are counted, not refused.
class SimCh341a : public UsbBulk, public SimUsbFaults, public SimUsbFindings, private SimUsbBus::Function {
public:
    // memory: the chip in the socket, owned elsewhere; nullptr for an empty socket.
    explicit SimCh341a(SimMemory* memory);

    std::vector<UsbDevice> list() override;
    Open open(const UsbDevice& device) override;
    void close() override;
    int bulkOut(const uint8_t* data, int length) override;
    int bulkIn(uint8_t* data, int capacity) override;
    int drain() override;
    bool transfers(Transfer* list, size_t count, int inFlight) override;
    void sleepMs(int ms) override { nowNs_ += static_cast<uint64_t>(ms) * 1000000; }

    // Knobs, besides the faults; a garbled answer shows CLK inverted.
    // A second board on the bus, its mode jumper on serial (1a86:5523),
    // listed before this one.
    bool serialBoardToo = false;
    bool orgJumperHigh = true; // the adapter's ORG jumper: 16-bit organisation
    bool chipPresent = true;
    bool answerShort = false; // an IN transfer loses its last byte, as the faults strike
    // The bus: latency per round trip, answer packets kept, its faults.
    SimUsbBus bus;

    static constexpr int kBus = 3;
    static constexpr int kAddress = 7;
    static constexpr int kSerialAddress = 6;

    uint64_t now() const { return nowNs_ / 1000; }
    bool isOpen() const { return open_; }
    uint64_t packets() const { return packets_; }
    uint64_t reads() const { return reads_; }
    // Waits for the bus: a synchronous OUT, or a batch of transfers in flight.
    uint64_t roundTrips() const { return bus.roundTrips(); }
    // Bytes sent after a stream's end, which the device ignores.
    uint64_t ignoredBytes() const { return ignoredBytes_; }
    // Answers waiting on the IN endpoint.
    size_t waitingAnswers() const { return bus.waiting(); }
    uint8_t directions() const { return directions_; }
    // Levels on D0-D7 as a read would return them.
    uint8_t levels() const;

    static constexpr uint64_t kSubCommandNs = 750;

private:
    std::vector<uint8_t> packetOut(const uint8_t* data, int length) override;
    void answerTaken(std::vector<uint8_t>& packet) override;
    bool failing() const override { return failingWhen(open_); }
    void output(uint8_t value);
    bool one(Transfer& transfer, bool frame);
    uint64_t now_() const { return nowNs_ / 1000; }

    SimMemory* memory_;
    bool open_ = false;
    uint64_t nowNs_ = 0;
    uint64_t csFell_ = 0;
    uint64_t clockRose_ = 0;
    uint64_t clockFell_ = 0;
    uint8_t directions_ = 0;
    uint8_t latch_ = 0;
    uint64_t packets_ = 0;
    uint64_t reads_ = 0;
    uint64_t ignoredBytes_ = 0;
};
