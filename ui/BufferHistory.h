#pragma once
#include <QUndoStack>
#include <functional>
#include "buffer/Buffer.h"

struct Geometry;

// The buffer's undo history. Each change is kept as the whole buffer before
// and after it, with the organisation it was made in: an organisation switch
// in between is no step of its own, and a step undone after one comes back
// in the organisation shown. The memory itself is never touched.
class BufferHistory {
public:
    // `shown` refreshes the grid after an undo or a redo and puts the cursor
    // on `firstChanged`, the lowest address shown whose value changed (-1:
    // none of the memory's addresses changed).
    BufferHistory(BufferState& buffer, const Geometry& geometry, std::function<void(int firstChanged)> shown);

    // Runs `change`; when it changed the buffer, that change becomes a step.
    void record(const std::function<void()>& change);

    void undo() { stack_.undo(); }
    void redo() { stack_.redo(); }
    QUndoStack& stack() { return stack_; }

    // A step is two buffers of 8 KiB: 1000 steps stay within 16 MiB.
    static constexpr int kSteps = 1000;

private:
    class Step;
    struct Snapshot {
        BufferArray values;
        bool mode16;
    };
    Snapshot snapshot() const;
    void restore(const Snapshot& target);

    BufferState& buffer_;
    const Geometry& geometry_;
    std::function<void(int)> shown_;
    QUndoStack stack_;
};
