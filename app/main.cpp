/*
 * Handles the program's own options; runs the application unless they end it.
 */
#include "app/commandline.h"
#include "app/startup.h"

int main(int argc, char **argv)
{
    if (const auto exitCode = zarn::handleCommandLine(argc, argv))
        return *exitCode;
    return zarn::runApplication(argc, argv);
}
