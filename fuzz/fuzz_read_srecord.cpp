// libFuzzer target for the S-record reader: any bytes, the smallest and the largest memory.
#include "RecordReaderCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzcheck::readAnySize(records::readSRecord, records::writeSRecord, data, size);
    return 0;
}
