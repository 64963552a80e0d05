#pragma once

#include <QString>
#include <QVariant>

// Passwords of the user table: a row holds either the password itself (older
// ledgers, other programs) or its Argon2id hash in libsodium's
// self-describing form ("$argon2id$v=19$m=…,t=…,p=…$salt$hash").
namespace zarn::passwordhash {

// The longest hash text hash() returns, so that a column can be made wide
// enough.
int longestHash();

// Whether a stored value is a hash rather than a plain password.
bool isHash(const QString &stored);

// A new hash of `password`, with a fresh random salt.
QString hash(const QString &password);

// The sign-in's comparison: a Null value matches nothing; a hash is checked
// with the library's verification (a malformed one matches nothing); a
// plain text must equal the typed text exactly.
bool matches(const QVariant &stored, const QString &typed);

} // namespace zarn::passwordhash
