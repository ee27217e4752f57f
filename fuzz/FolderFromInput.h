#pragma once
// Builds a folder of small files from a fuzz input, for the readers that
// list what the kernel shows as folders (/proc/sys/dev/parport, sysfs).
// The input is fields ended by a 0 byte: an entry's name, then the contents
// of its files in the order of `files`, then the next entry's name...
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fuzzfolder {

// A folder of its own, made once, emptied for each input and removed when
// the fuzzer ends.
struct Folder {
    std::string path;
    Folder()
    {
        char name[] = "/tmp/velkor-fuzz.XXXXXX";
        if (!::mkdtemp(name))
            std::abort();
        path = name;
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline const std::string& root()
{
    static const Folder folder;
    return folder.path;
}

// The entries' names as made, after the folder was filled from `data`.
inline std::vector<std::string> fill(const uint8_t* data, size_t size, const std::vector<std::string>& files)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(root()))
        fs::remove_all(e.path(), ec);
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back() += static_cast<char>(data[i]);
    }
    std::vector<std::string> made;
    const size_t record = files.size() + 1;
    for (size_t at = 0; at + record <= fields.size() && made.size() < 16; at += record) {
        std::string name = fields[at].substr(0, 64);
        for (char& c : name)
            if (c == '/')
                c = '_';
        if (name.empty() || name == "." || name == "..")
            continue;
        const fs::path folder = fs::path(root()) / name;
        if (!fs::create_directory(folder, ec))
            continue;
        for (size_t f = 0; f < files.size(); ++f)
            std::ofstream(folder / files[f], std::ios::binary) << fields[at + 1 + f];
        made.push_back(name);
    }
    return made;
}

} // namespace fuzzfolder
