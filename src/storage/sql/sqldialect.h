#pragma once

#include "storage/sql/backend.h"
#include "storage/sql/sqlparams.h"

#include <QString>

#include <memory>

class ConnectionString;
class QSqlDatabase;

// Who logs in to a database server, and how the server must prove itself.
struct ServerLogin
{
    QString user;
    QString password;
    bool winAuth = false;   // the operating-system user, without a password
    QString sslMode;        // the client library's TLS mode (verify-full: a certificate for this host name); empty: its default
    QString sslRootCert;    // the certificate file of the authority that signs the server's
};

// What differs between database servers: the statement of each query dataset,
// the procedures and how a connection is set up. The data module speaks to the
// database only through its dialect.
class SqlDialect
{
public:
    virtual ~SqlDialect() = default;

    virtual QString name() const = 0;

    virtual Backend backend() const = 0;

    // Points a server connection at what the connection string names. The
    // embedded database's file is set by the data module.
    virtual bool configure(QSqlDatabase& /*db*/, const ConnectionString& /*cs*/, const ServerLogin& /*login*/,
                           QString* /*error*/)
    {
        return true;
    }

    // Called right after the connection opened: pragmas, schema, session state.
    virtual bool prepareConnection(QSqlDatabase& db, QString* error) = 0;

    // The statement of a query by its name (qStock, qDeviceRep, ...); empty
    // when there is none. One table holds them for every backend.
    QString statement(const QString& query) const;
    // The one parameter a query reads (stock, zn, ZN, id); empty for none.
    static QString parameter(const QString& query);

    // The call of a table function as a FROM item that reads the named
    // parameter (none when param is empty); empty for an unknown function.
    virtual QString functionCall(const QString& function, const QString& param) const = 0;

    // Runs a procedure atomically (joining a transaction already begun); its
    // outputs (newid, RETURN_VALUE) are written into params when it succeeds.
    virtual bool callProcedure(QSqlDatabase& db, const QString& procedure, SqlParams& params,
                               QString* error) = 0;

    // Called before the connection closes: lets go of any query the dialect
    // still keeps over it.
    virtual void releaseQueries() {}
};
