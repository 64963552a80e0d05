#pragma once

// The one system call the password prompt needs: whether standard input is
// a terminal, and switching its echo off and on.
namespace zarn::tools {

bool inputIsTerminal();
// Switches the echo of typed characters on standard input; false when it
// cannot (not a terminal).
bool setInputEcho(bool on);

} // namespace zarn::tools
