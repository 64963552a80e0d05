#pragma once

#include <QByteArray>
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>

// What every fuzz target shares: the input as bytes, and a GUI application
// on the offscreen platform for targets that paint.
namespace zarn::fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline void startGuiApplication(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
}

// Fails the run: the fuzzer keeps the input that led here.
[[noreturn]] inline void fail(const char *what)
{
    qFatal("%s", what);
}

} // namespace zarn::fuzz
