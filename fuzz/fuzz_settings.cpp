// libFuzzer target for the settings reader: any file where the window's
// settings are kept, read and resolved into the state start-up restores.
#include <QSettings>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "microwire/MemoryTypes.h"
#include "ui/Settings.h"

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The settings file, made once and removed when the fuzzer ends.
struct File {
    std::string path;
    File()
    {
        char name[] = "/tmp/velkor-fuzz-settings.XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            std::abort();
        ::close(fd);
        path = name;
    }
    ~File() { ::unlink(path.c_str()); }
};

const std::string& file()
{
    static const File made;
    return made.path;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(file().c_str(), "wb");
    check(f && std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0);
    QSettings store(QString::fromStdString(file()), QSettings::IniFormat);
    const settings::Stored stored = settings::load(store);
    const QSize screen(1024, 768);
    const settings::Restored r = settings::resolve(stored, screen, QSize(500, 400));
    // Partly out of sight is kept, never wholly.
    check(r.x >= -200 && r.x <= screen.width() - 40);
    check(r.y >= -20 && r.y <= screen.height() - 40);
    check(r.mode == 0 || r.mode == 1);
    check(r.typeMemoire >= 0 && r.typeMemoire < kMemoryTypeCount);
    check(r.typeFichier == 0 || r.typeFichier == 1);
    check(!r.port || (*r.port >= 0 && *r.port <= 3));
    check(!r.powerOn || stored.portActif);
    return 0;
}
