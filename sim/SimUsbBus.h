#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include "port/UsbBulk.h"

// A device's two bulk endpoints as the host's transfers meet them,
// from the USB 2.0 rules rather than from any backend:
// - per endpoint, transfers complete strictly in the order they were
//   submitted; no more are in flight than the host submitted at a time;
// - an OUT transfer is cut into packets of the endpoint's size, the device
//   takes one at a time and NAKs it while it has no room for its answer;
// - an IN transfer takes answer packets until it is full or a packet is
//   short; the device keeps at most `inPackets` answer packets nobody has
//   taken yet (a device that keeps its answers itself gives them as an IN
//   comes, and NAKs OUT packets while it cannot take them);
// - a transfer that cannot move ends with the host's time-out, in the
//   simulated time.
// A zero-length OUT, a packet the device refuses and an answer nobody took
// are protocol faults, counted for the tests.
class SimUsbBus {
public:
    // What sits behind the endpoints.
    class Function {
    public:
        virtual ~Function() = default;
        // One OUT packet taken; the bytes it answers (none: no answer packet).
        virtual std::vector<uint8_t> packetOut(const uint8_t* data, int length) = 0;
        // An answer packet as an IN transfer takes it (the tests' faults).
        virtual void answerTaken(std::vector<uint8_t>& /*packet*/) {}
        // False while the device has no room for the next OUT packet: NAK.
        virtual bool takesOut() const { return true; }
        // For a device that keeps its answers itself: the packet it gives an
        // IN when the bus holds none (empty: nothing, the IN waits).
        virtual std::vector<uint8_t> packetIn(int /*size*/) { return {}; }
        // Pulled out, or failing: every transfer fails at once.
        virtual bool failing() const { return false; }
    };

    static constexpr int kPacket = 32; // the endpoints' packet size, unless the device says otherwise
    // How long the host lets a transfer wait, as USB drivers commonly set it.
    static constexpr uint64_t kTimeoutUs = 1000000;
    int packetSize = kPacket;
    uint64_t timeoutUs = kTimeoutUs;

    // Answer packets the device keeps; VELKOR_SIM_USB_IN_PACKETS, 1 by default:
    // the least a real board may have.
    int inPackets = 1;
    // One frame per round trip; VELKOR_SIM_USB_LATENCY_US.
    uint64_t latencyUs = 1000;

    // Makes `count` transfers with up to `inFlight` submitted at a time, each
    // submitted as an earlier one ends. False when one failed or timed out;
    // those after it are not made (moved stays -1). Time goes on in `nowUs`.
    // `frame`: the batch waits for the bus (false for an IN that follows its
    // OUT at once, as a synchronous read does).
    bool run(Function& function, UsbBulk::Transfer* list, size_t count, int inFlight, uint64_t& nowNs,
             bool frame = true);

    // Answers thrown away by the host (a reset of its pipe): they count as taken.
    int drain();
    // The device is closed: answers still waiting were never taken.
    void close();
    size_t waiting() const { return answers_.size(); }

    uint64_t roundTrips() const { return roundTrips_; }
    uint64_t timeouts() const { return timeouts_; }
    uint64_t zeroLengthOuts() const { return zeroLengthOuts_; }
    uint64_t answersNotTaken() const { return answersNotTaken_; }
    uint64_t naks() const { return naks_; }
    // The most transfers seen in flight at once.
    size_t mostInFlight() const { return mostInFlight_; }

private:
    std::deque<std::vector<uint8_t>> answers_;
    uint64_t roundTrips_ = 0;
    uint64_t timeouts_ = 0;
    uint64_t zeroLengthOuts_ = 0;
    uint64_t answersNotTaken_ = 0;
    uint64_t naks_ = 0;
    size_t mostInFlight_ = 0;
    size_t counted_ = 0; // waiting answers already counted as not taken
};

// The faults a test can give a simulated USB board, the same knobs for every
// board: what a wrong answer looks like is the board's own.
struct SimUsbFaults {
    bool plugged = true;
    bool denied = false;        // the device node is not ours (no udev rule)
    bool busy = false;          // another program holds the interface
    bool transfersFail = false; // every transfer fails: pulled out mid-run
    bool answerGarbled = false; // answers show lines other than the memory's
    bool answerLong = false;    // ... or bring a byte too many
    // The last three strike only once the device took this many OUT transfers.
    uint64_t faultAfterTransfers = 0;

    // OUT transfers the device took.
    uint64_t outTransfers() const { return outTransfers_; }

protected:
    void tookOut() { ++outTransfers_; }
    // Whether a fault that is on strikes now.
    bool strikes(bool fault) const { return fault && outTransfers_ > faultAfterTransfers; }
    // Every transfer fails at once: closed, pulled out, or failing from now on.
    bool failingWhen(bool open) const { return !open || !plugged || strikes(transfersFail); }

private:
    uint64_t outTransfers_ = 0;
};

// What a simulated USB device holds against the host: what it could not
// take, and line changes closer than the memory's datasheet allows; each
// counted, the first kept for the tests' messages.
class SimUsbFindings {
public:
    uint64_t protocolErrors() const { return protocolErrors_; }
    const std::string& firstProtocolError() const { return firstError_; }
    uint64_t timingViolations() const { return timingViolations_; }
    const std::string& firstTimingViolation() const { return firstViolation_; }

protected:
    void protocolError(const std::string& what)
    {
        if (protocolErrors_++ == 0)
            firstError_ = what;
    }
    void timingViolation(const std::string& what)
    {
        if (timingViolations_++ == 0)
            firstViolation_ = what;
    }

private:
    uint64_t protocolErrors_ = 0;
    std::string firstError_;
    uint64_t timingViolations_ = 0;
    std::string firstViolation_;
};
