#pragma once
#include <memory>
#include "buffer/Buffer.h"
#include "commands/CommandView.h"
#include "microwire/Engine.h"
#include "microwire/MemoryTypes.h"
#include "port/Port.h"

// The program's shared state, one object per subsystem, owned by the application.
struct Programmer {
    explicit Programmer(std::unique_ptr<RawAccess> backend) : raw(std::move(backend)), port(*raw), engine(port) {}
    // Routes the supply indicator and the progress bar to the window.
    void attach(CommandView* view)
    {
        port.setIndicator(view);
        engine.setProgressBar(view);
    }

    std::unique_ptr<RawAccess> raw;
    Port port;
    Engine engine;
    Geometry geo;
    BufferState buf;
};
