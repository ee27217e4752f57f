// velkor-cli: the programmer's memory commands for scripts and batch work,
// over the same port layer, engine and buffer files as the window.
#include <QLocale>
#include <cstdio>
#include <string>
#include <vector>
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "cli/Plan.h"

int main(int argc, char** argv)
{
    // French like the window, whatever the environment: "2,5 octets lus."
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    output::guardStandardDescriptors();
    const std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    try {
        options = parseArguments(args, grammar());
    } catch (const UsageError& e) {
        complain("velkor-cli : " + e.message);
        complain("Essayez « velkor-cli --help ».");
        return exitstatus::Usage;
    }
    if (options.help) {
        std::fputs(usageText(grammar()).c_str(), stdout);
        return output::checked(exitstatus::Success);
    }
    return output::checked(runCommand(resolvePlan(options)));
}
