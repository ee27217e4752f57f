#include "ui/BufferHistory.h"
#include <QUndoCommand>
#include "buffer/Organisation.h"
#include "microwire/MemoryTypes.h"

class BufferHistory::Step : public QUndoCommand {
public:
    Step(BufferHistory& history, const Snapshot& before, const Snapshot& after)
        : history_(history), before_(before), after_(after)
    {
    }
    // The change has already been made when the step is pushed: the first
    // redo, which QUndoStack runs on push, finds the buffer as it is.
    void redo() override
    {
        if (pushed_)
            history_.restore(after_);
        pushed_ = true;
    }
    void undo() override { history_.restore(before_); }

private:
    BufferHistory& history_;
    Snapshot before_;
    Snapshot after_;
    bool pushed_ = false;
};

BufferHistory::BufferHistory(BufferState& buffer, const Geometry& geometry, std::function<void(int)> shown)
    : buffer_(buffer), geometry_(geometry), shown_(std::move(shown))
{
    stack_.setUndoLimit(kSteps);
}

BufferHistory::Snapshot BufferHistory::snapshot() const
{
    return {buffer_.Buffer, geometry_.Mode16};
}

void BufferHistory::record(const std::function<void()>& change)
{
    const Snapshot before = snapshot();
    change();
    const Snapshot after = snapshot();
    // A switch of organisation is never made by a recorded change, so a
    // change is a difference in values.
    if (before.values != after.values && before.mode16 == after.mode16)
        stack_.push(new Step(*this, before, after));
}

void BufferHistory::restore(const Snapshot& target)
{
    BufferArray values = target.values;
    if (target.mode16 != geometry_.Mode16) {
        if (geometry_.Mode16)
            organisation::toWords(values);
        else
            organisation::toBytes(values);
    }
    int firstChanged = -1;
    for (int a = 0; a < geometry_.WordCount && firstChanged < 0; ++a)
        if (buffer_.Buffer[a] != values[a])
            firstChanged = a;
    buffer_.Buffer = values;
    shown_(firstChanged);
}
