#include "sim/SimUsbBus.h"
#include <algorithm>

bool SimUsbBus::run(Function& function, UsbBulk::Transfer* list, size_t count, int inFlight, uint64_t& nowNs,
                    bool frame)
{
    const size_t window = static_cast<size_t>(std::max(1, inFlight));
    std::vector<int> moved(count, 0); // bytes so far
    std::vector<char> done(count, 0);
    std::deque<size_t> outs; // submitted, not ended, in order, per endpoint
    std::deque<size_t> ins;
    size_t next = 0;
    size_t inFlightNow = 0;
    auto fail = [&](size_t index) {
        list[index].moved = -1;
        // Whatever else is in flight is cancelled by the host.
        return false;
    };
    for (;;) {
        while (inFlightNow < window && next < count) {
            // The transfers in flight together wait for the bus once.
            if (next % window == 0 && (frame || next > 0)) {
                ++roundTrips_;
                nowNs += latencyUs * 1000;
            }
            (list[next].in ? ins : outs).push_back(next);
            list[next].moved = -1;
            ++next;
            ++inFlightNow;
        }
        mostInFlight_ = std::max(mostInFlight_, inFlightNow);
        if (inFlightNow == 0)
            return true;
        if (function.failing())
            return fail(std::min(outs.empty() ? count : outs.front(), ins.empty() ? count : ins.front()));
        bool moves = false;
        if (!outs.empty()) {
            const size_t index = outs.front();
            UsbBulk::Transfer& t = list[index];
            if (t.length == 0)
                ++zeroLengthOuts_;
            while (moved[index] < t.length) {
                if (answers_.size() >= static_cast<size_t>(std::max(1, inPackets)) || !function.takesOut()) {
                    ++naks_;
                    break;
                }
                const int length = std::min(packetSize, t.length - moved[index]);
                std::vector<uint8_t> answer = function.packetOut(t.out + moved[index], length);
                if (!answer.empty())
                    answers_.push_back(std::move(answer));
                moved[index] += length;
                moves = true;
            }
            if (moved[index] == t.length) {
                t.moved = t.length;
                done[index] = 1;
                outs.pop_front();
                --inFlightNow;
                moves = true;
            }
        }
        std::vector<uint8_t> packet;
        if (!ins.empty() && answers_.empty())
            packet = function.packetIn(packetSize);
        if (!ins.empty() && (!answers_.empty() || !packet.empty())) {
            const size_t index = ins.front();
            UsbBulk::Transfer& t = list[index];
            if (packet.empty()) {
                packet = std::move(answers_.front());
                answers_.pop_front();
                counted_ -= counted_ > 0 ? 1 : 0;
            }
            function.answerTaken(packet);
            const int size = static_cast<int>(packet.size());
            // More than the transfer has room for: the host reports an overflow.
            if (moved[index] + size > t.length)
                return fail(index);
            std::copy(packet.begin(), packet.end(), t.in + moved[index]);
            moved[index] += size;
            if (size < packetSize || moved[index] == t.length) {
                t.moved = moved[index];
                done[index] = 1;
                ins.pop_front();
                --inFlightNow;
            }
            moves = true;
        }
        if (!moves) {
            // Nothing can move: the oldest transfer waiting ends with its time-out.
            ++timeouts_;
            nowNs += timeoutUs * 1000;
            return fail(std::min(outs.empty() ? count : outs.front(), ins.empty() ? count : ins.front()));
        }
    }
}

int SimUsbBus::drain()
{
    int thrown = 0;
    for (const std::vector<uint8_t>& answer : answers_)
        thrown += static_cast<int>(answer.size());
    answers_.clear();
    counted_ = 0;
    return thrown;
}

void SimUsbBus::close()
{
    answersNotTaken_ += answers_.size() - std::min(counted_, answers_.size());
    counted_ = answers_.size();
}
