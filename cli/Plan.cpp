#include "cli/Plan.h"

DataFormat formatOf(const std::string& path, FileFormat asked)
{
    Options named;
    named.path = path;
    named.format = asked;
    return isTextFile(named) ? DataFormat::HexText : DataFormat::Binary;
}

const char* formatName(DataFormat format)
{
    switch (format) {
    case DataFormat::HexText: return ".TXT";
    case DataFormat::Binary: break;
    }
    return ".BIN";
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
    const DataFile operand{options.path, formatOf(options.path, options.format), options.lowByteFirst, options.mode16};
    if (options.command && options.command->first == Operand::Input)
        plan.input = operand;
    if (options.command && options.command->first == Operand::Output)
        plan.output = operand;
    if (!options.backup.empty())
        plan.backup = {options.backup, formatOf(options.backup, FileFormat::FromName), options.lowByteFirst,
                       options.mode16};
    return plan;
}
