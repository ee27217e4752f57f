// libFuzzer target for the Intel HEX reader: any bytes, the smallest and the largest memory.
#include "RecordReaderCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzcheck::readAnySize(records::readIntelHex, records::writeIntelHex, data, size);
    return 0;
}
