/*
 * Builds the advice text of grant statements for the clerk role, quoting the ledger and user table
 * names the way the PostgreSQL ledger schema does.
 */
#include "tools/servergrants.h"

#include "data/ledgerschema.h"

namespace zarn::tools {

QString clerkGrantAdvice()
{
    const LedgerSchema schema(SqlDialect::PostgreSql);
    return QStringLiteral("职员的角色只需要以下权限（以表的所有者即管理员的角色执行，把 clerk 换成职员的角色）：\n"
                          "grant select, insert, update, delete on %1 to clerk;\n"
                          "grant select on %2 to clerk;\n")
        .arg(schema.quoted(schema.ledgerTable()), schema.quoted(schema.userTable()));
}

} // namespace zarn::tools
