#pragma once

// velkor-cli's standard streams. A command whose words could not be written
// on stdout (/dev/full, a closed descriptor) has not done what it says: it
// ends with EX_IOERR rather than 0.
namespace output {

// Run first: a closed standard descriptor is given a stand-in, so that no
// file the program opens can take its number (messages would then land in
// the simulated memory's image). A closed stdout becomes /dev/full, whose
// writes fail, so that the loss is reported; stdin and stderr /dev/null.
void guardStandardDescriptors();

// Flushes stdout; false when anything written to it has been lost.
bool standardOutputWritten();

// `status`, or EX_IOERR with a sentence on stderr when stdout lost data; a
// failure status already set is kept.
int checked(int status);

} // namespace output
