#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace zarn::tools {

// The ledger's user table on a file or a server, for managing the clerks'
// accounts. Each call is one transaction. Passwords are written as given:
// the caller hashes them.
class UserTable
{
public:
    struct User
    {
        QVariant name;     // Null for a row without a name
        QVariant password; // Null for a row without a password
    };

    virtual ~UserTable() = default;

    // Every row in the table's order.
    virtual std::vector<User> users() = 0;
    // Refuses a name the table holds already.
    virtual void add(const QString &name, const QString &password) = 0;
    // Sets the password of every row of `name`; how many there were.
    virtual int setPassword(const QString &name, const QString &password) = 0;
    // Removes every row of `name`; how many there were.
    virtual int remove(const QString &name) = 0;
    // Replaces each password for which `replacement` gives a text (not a
    // null QString) by that text; how many were replaced.
    virtual int replacePasswords(const std::function<QString(const QString &)> &replacement) = 0;
};

// The user table of the ledger file or server at `location`. Writing widens
// a server's password column when it is too narrow for a hash, and refuses
// with the reason when the role may not.
std::unique_ptr<UserTable> openUserTable(const QString &location);

} // namespace zarn::tools
