/*
 * Reports whether standard input is a terminal and switches its echo, through the console API on
 * Windows and termios elsewhere. Each setter reads the current mode, changes only the echo flag
 * and writes the mode back, returning false when reading or writing fails.
 */
#include "tools/terminalecho.h"

#ifdef _WIN32
#include <cstdio>
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace zarn::tools {

#ifdef _WIN32

bool inputIsTerminal()
{
    return _isatty(_fileno(stdin)) != 0;
}

bool setInputEcho(bool on)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Fails when standard input is not a console, such as a pipe.
    if (!GetConsoleMode(input, &mode))
        return false;
    mode = on ? (mode | ENABLE_ECHO_INPUT) : (mode & ~DWORD(ENABLE_ECHO_INPUT));
    return SetConsoleMode(input, mode) != 0;
}

#else

bool inputIsTerminal()
{
    return isatty(STDIN_FILENO) != 0;
}

bool setInputEcho(bool on)
{
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0)
        return false;
    if (on)
        settings.c_lflag |= ECHO;
    else
        settings.c_lflag &= ~tcflag_t(ECHO);
    // Going quiet drops what was typed ahead, which was typed before the question.
    return tcsetattr(STDIN_FILENO, on ? TCSANOW : TCSAFLUSH, &settings) == 0;
}

#endif

} // namespace zarn::tools
