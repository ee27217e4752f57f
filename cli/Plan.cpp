#include "cli/Plan.h"
#include "files/FileCommands.h"
#include "microwire/MemoryTypes.h"

DataFormat formatOf(const std::string& path, FileFormat asked)
{
    Options named;
    named.path = path;
    named.format = asked;
    switch (fileFormat(named)) {
    case FileFormat::Text: return DataFormat::HexText;
    case FileFormat::IntelHex: return DataFormat::IntelHex;
    case FileFormat::SRecord: return DataFormat::SRecord;
    default: return DataFormat::Binary;
    }
}

int fileType(DataFormat format)
{
    switch (format) {
    case DataFormat::HexText: return files::kHexTextFile;
    case DataFormat::IntelHex: return files::kIntelHexFile;
    case DataFormat::SRecord: return files::kSRecordFile;
    case DataFormat::Binary: break;
    }
    return files::kBinaryFile;
}

const char* formatName(DataFormat format)
{
    return files::formatWord(fileType(format));
}

Plan resolvePlan(const Options& options)
{
    Plan plan;
    plan.command = options.command;
    plan.type = options.type;
    plan.mode16 = options.mode16;
    plan.port = options.port;
    plan.passes = options.passes;
    plan.verify = options.verify;
    plan.pad = options.pad;
    plan.address = options.address;
    plan.value = options.value;
    const int memoryBytes = kMemoryTypes[options.type].capacityBits / 8;
    const DataFile operand{options.path, formatOf(options.path, options.format), options.lowByteFirst, options.mode16,
                           memoryBytes};
    if (options.command && options.command->first == Operand::Input)
        plan.input = operand;
    if (options.command && options.command->first == Operand::Output)
        plan.output = operand;
    if (!options.backup.empty())
        plan.backup = {options.backup, formatOf(options.backup, FileFormat::FromName), options.lowByteFirst,
                       options.mode16, memoryBytes};
    return plan;
}
