#pragma once

#include "storage/sql/sqldialect.h"

#include <QSqlQuery>

#include <optional>

// A PostgreSQL server shared by several workstations, through Qt's driver for it.
// The connection string names it: Provider=PostgreSQL;Data Source=HOST[,PORT];
// Initial Catalog=DATABASE, where HOST is a host name, an address or the folder
// of the server's Unix socket and PORT defaults to 5432. The procedures and
// table functions are the server's own (PgFunctions); the schema is made by
// `orvek-tool db init` (PgSchema), and a workstation refuses a database
// without it.
class PostgresDialect final : public SqlDialect
{
public:
    static constexpr int DefaultPort = 5432;
    static constexpr int ConnectTimeoutSeconds = 5;
    static constexpr int StatementTimeoutMs = 60000;

    // upgradeSchema: create or upgrade the schema when connecting (the site tool).
    explicit PostgresDialect(bool upgradeSchema = false) : m_upgradeSchema(upgradeSchema) {}

    // Whether the provider item of a connection string names this dialect.
    static bool names(const QString& provider);

    QString name() const override;
    Backend backend() const override;
    bool configure(QSqlDatabase& db, const ConnectionString& cs, const ServerLogin& login,
                   QString* error) override;
    bool prepareConnection(QSqlDatabase& db, QString* error) override;
    QString functionCall(const QString& function, const QString& param) const override;
    bool callProcedure(QSqlDatabase& db, const QString& procedure, SqlParams& params,
                       QString* error) override;
    void releaseQueries() override;

private:
    bool m_upgradeSchema;
    // The server frees a call's prepared statement when the query goes; after an
    // error inside a transaction it can do so only once that is rolled back, so
    // the failed call is kept until the next call or the connection closes.
    std::optional<QSqlQuery> m_failedCall;
};
