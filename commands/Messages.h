#pragma once
#include <string>

// The success sentences of the memory commands, shared by the window and
// the command-line front end. Data is written with 4 hex digits in 16-bit
// organisation and 2 in 8-bit organisation; addresses with 3.
namespace messages {
std::string data(int value, bool mode16);
std::string readCellPrefix(int address); // the value is appended to it
std::string readAll();
std::string compare(int differences);
std::string writeCell(int value, int address, bool mode16);
std::string writeAll();
std::string fill(int value, bool mode16);
std::string eraseCell(int address);
std::string eraseAll();
std::string unlocked();
std::string locked();
std::string outputs(int dataOut, int busy);
}
