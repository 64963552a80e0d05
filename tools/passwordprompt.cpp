#include "tools/passwordprompt.h"

#include "platform/db/errors.h"
#include "platform/system/system.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace zarn::tools {

namespace {

// One line of standard input without its line end; false at the end of input.
bool readLine(QString &line)
{
    std::string bytes;
    if (!std::getline(std::cin, bytes))
        return false;
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    line = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return true;
}

// Keeps the typed characters off the screen while it lives.
class EchoOff
{
public:
    EchoOff() : m_off(os::setInputEcho(false)) {}
    ~EchoOff()
    {
        if (m_off)
            os::setInputEcho(true);
        // The Enter the user typed was not echoed either.
        std::fputs("\n", stderr);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    bool m_off = false;
};

QString askHidden(const QString &prompt)
{
    // Quiet before the question: an answer typed once it shows is kept.
    const EchoOff hidden;
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    QString line;
    if (!readLine(line))
        throw Error(QStringLiteral("没有输入密码"));
    return line;
}

} // namespace

QString readNewPassword(bool fromStandardInput)
{
    QString password;
    if (fromStandardInput) {
        if (!readLine(password))
            throw Error(QStringLiteral("标准输入中没有密码"));
    } else {
        if (!os::inputIsTerminal())
            throw Error(QStringLiteral("标准输入不是终端，无法询问密码；请用 --password-stdin 从标准输入读一行密码"));
        password = askHidden(QStringLiteral("新密码："));
        if (askHidden(QStringLiteral("再输入一次新密码：")) != password)
            throw Error(QStringLiteral("两次输入的密码不一致，什么也没有改"));
    }
    if (password.isEmpty())
        throw Error(QStringLiteral("密码不能为空"));
    return password;
}

} // namespace zarn::tools
