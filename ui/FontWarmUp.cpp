#include "ui/FontWarmUp.h"
#include <dlfcn.h>

FontConfigWarmUp::FontConfigWarmUp()
{
    // Only the copy Qt has already loaded: this thread must not bring a
    // library of its own into the process.
    void* library = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return;
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(dlsym(library, "FcInit"));
    if (!init) {
        dlclose(library);
        return;
    }
    thread_ = std::thread([library, init] {
        init();
        dlclose(library);
    });
}

FontConfigWarmUp::~FontConfigWarmUp()
{
    join();
}

void FontConfigWarmUp::join()
{
    if (thread_.joinable())
        thread_.join();
}
