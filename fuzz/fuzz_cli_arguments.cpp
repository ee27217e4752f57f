// libFuzzer target for velkor-cli's argument reading and its file size
// check: any argument list (words split at NUL bytes), any loaded size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "cli/Arguments.h"
#include "cli/DataSize.h"
#include "microwire/MemoryTypes.h"

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}

int run(Session&)
{
    return 0;
}

bool matchLpt(const std::string& value, PortChoice& choice)
{
    if (value.size() != 4 || value.compare(0, 3, "lpt") != 0 || value[3] < '1' || value[3] > '3')
        return false;
    choice.name = "LPT" + value.substr(3);
    choice.base = static_cast<uint16_t>(value[3]);
    return true;
}

// Every operand kind the parser knows, with the shapes of the real table.
const Grammar& grammar()
{
    using O = Operand;
    static const Grammar g = {
        {
            {"read", O::Output, O::None, "FICHIER", "", run},
            {"write", O::Input, O::None, "FICHIER", "", run, nullptr, true},
            {"erase", O::None, O::None, "", "", run},
            {"fill", O::Value, O::None, "VALEUR", "", run},
            {"read-word", O::Address, O::None, "ADRESSE", "", run},
            {"write-word", O::Address, O::Value, "ADRESSE VALEUR", "", run},
            {"erase-word", O::EraseAddress, O::None, "ADRESSE", "", run},
        },
        {{"lpt1|lpt2|lpt3", matchLpt}},
        {"LPT1", '1', 1, nullptr},
    };
    return g;
}

void arguments(const std::vector<std::string>& args)
{
    Options o;
    try {
        o = parseArguments(args, grammar());
    } catch (const UsageError& e) {
        check(!e.message.empty());
        return;
    }
    check(o.type >= 0 && o.type < kMemoryTypeCount);
    check(o.port.name.size() == 4);
    if (o.help)
        return;
    check(o.command != nullptr);
    const size_t wanted = (o.command->first != Operand::None) + (o.command->second != Operand::None);
    check(o.operands.size() == wanted);
    if (o.command->first == Operand::Input || o.command->first == Operand::Output)
        check(!o.path.empty() && o.path == o.operands[0]);
    if (o.command->first == Operand::Value || o.command->second == Operand::Value)
        check(o.value <= (o.mode16 ? 0xFFFFu : 0xFFu));
    if (o.command->first == Operand::EraseAddress)
        check(kMemoryTypes[o.type].hasErase);
    check(o.passes >= 1 && o.passes <= 9);
    if (!o.backup.empty())
        check(o.backup != "-" && o.command->writes);
    isTextFile(o);
}

void number(const std::string& text)
{
    uint32_t value = 0;
    if (!parseNumber(text, value))
        return;
    // What was read reads back the same in both notations.
    uint32_t again = 1;
    check(parseNumber(std::to_string(value), again) && again == value);
    char hexText[16];
    std::snprintf(hexText, sizeof hexText, "0x%X", value);
    check(parseNumber(hexText, again) && again == value);
}

void dataSize(const uint8_t* data, size_t size)
{
    if (size < 6)
        return;
    DataSize s;
    s.halfBytes = static_cast<long>((data[0] << 8 | data[1]) % 5000);
    s.beyond = data[2] & 1;
    const bool mode16 = data[2] & 2;
    const bool pad = data[2] & 4;
    const int type = data[3] % kMemoryTypeCount;
    const int memoryBytes = kMemoryTypes[type].capacityBits / 8;
    const std::string name(reinterpret_cast<const char*>(data + 4), size - 4);
    const std::string refused = checkDataSize(name, s, memoryBytes, mode16, kMemoryTypes[type].name, pad);
    const long wanted = 2L * memoryBytes;
    const bool fits = !s.beyond && (s.halfBytes == wanted || (pad && s.halfBytes < wanted));
    check(refused.empty() == fits);
    if (!fits)
        check(refused.find(name) != std::string::npos && refused.find(kMemoryTypes[type].name) != std::string::npos);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    arguments(args);
    for (const std::string& a : args)
        number(a);
    dataSize(data, size);
    static const std::string usage = usageText(grammar());
    check(!usage.empty());
    return 0;
}
