#pragma once

#include "storage/sql/sqldialect.h"

// The embedded database: a SQLite file in the program folder. The procedures
// and table functions are statements of the workstation itself (SqliteFunctions).
class SqliteDialect final : public SqlDialect
{
public:
    QString name() const override;
    Backend backend() const override;
    bool prepareConnection(QSqlDatabase& db, QString* error) override;
    QString functionCall(const QString& function, const QString& param) const override;
    bool callProcedure(QSqlDatabase& db, const QString& procedure, SqlParams& params,
                       QString* error) override;
};
