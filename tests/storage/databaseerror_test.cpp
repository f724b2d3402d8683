/*
 * Checks that connectionFailureText puts a lead in front of the server's message. The lead is
 * chosen by what the message says: the server is not answering, the login was refused, or some
 * other database error occurred.
 */
#include "storage/sql/databaseerror.h"

#include <gtest/gtest.h>

namespace {

// The server's words reach the operator under a Russian lead that says what happened.
TEST(ConnectionFailureText, PutsARussianLeadBeforeTheServersWords)
{
    const struct
    {
        const char* server;
        const char16_t* lead;
    } cases[] = {
        {"connection to server on socket \"/tmp/.s.PGSQL.5432\" failed: No such file or directory\n\tIs the server "
         "running locally and accepting connections on that socket?",
         u"Сервер базы данных не отвечает: "},
        {"could not translate host name \"db.factory\" to address: Name or service not known",
         u"Сервер базы данных не отвечает: "},
        {"connection to server at \"10.0.0.5\", port 5432 failed: timeout expired", u"Сервер базы данных не отвечает: "},
        {"FATAL:  password authentication failed for user \"psi\"", u"Сервер базы данных не принял вход: "},
        {"FATAL:  database \"psi\" does not exist", u"Ошибка базы данных: "},
    };
    // The server's text follows the lead unchanged, and an empty message yields an empty result
    // rather than a bare lead.
    for (const auto& c : cases) {
        const QString server = QString::fromUtf8(c.server);
        EXPECT_EQ(connectionFailureText(server), QString::fromUtf16(c.lead) + server) << c.server;
    }
    EXPECT_EQ(connectionFailureText(QString()), QString());
}

} // namespace
