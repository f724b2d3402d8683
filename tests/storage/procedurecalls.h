#pragma once

#include "storage/datamodule.h"
#include "storage/sql/sqldialect.h"
#include "storage/sql/sqlparams.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <string>

// Calls every procedure of the data module through its dialect, each with
// inputs that the calls before it made valid, under the parameter names the
// data module gives them. Each keeps its parameter names: the outputs land in
// the parameters declared for them.
inline void expectProceduresKeepTheirParameterNames(TDM& dm)
{
    const int model = dm.addModel(QStringLiteral("P-1"));
    ASSERT_GT(model, 0);
    QVariant stock;
    struct Call
    {
        const char* procedure;
        SqlParams params;       // RETURN_VALUE is declared for every call
        const char* output;     // a parameter that must hold a number above 0 afterwards, or none
    };
    Call calls[] = {
        {"PSI_AddNewStock",
         {{QStringLiteral("model"), model}, {QStringLiteral("rows"), 1}, {QStringLiteral("cols"), 2},
          {QStringLiteral("newid"), QVariant()}},
         "newid"},
        {"PSI_NewStockID", {}, "RETURN_VALUE"},
        {"ADD_DEVICE_TO_TEST",
         {{QStringLiteral("STOCK"), QVariant()}, {QStringLiteral("ID_DEV"), QStringLiteral("861230041234567")},
          {QStringLiteral("Row"), 1}, {QStringLiteral("Col"), 2}},
         nullptr},
        {"PSI_NEWTEST", {{QStringLiteral("test_type"), 1}, {QStringLiteral("stock"), QVariant()}}, nullptr},
        {"PSI_CloseTest", {{QStringLiteral("id"), 1}, {QStringLiteral("stock"), QVariant()}}, nullptr},
        {"AddZNomer", {{QStringLiteral("id"), QStringLiteral("861230041234567")}, {QStringLiteral("zn"), QStringLiteral("ZN-1")}},
         nullptr},
        {"PSI_DelStock", {{QStringLiteral("stock"), QVariant()}}, nullptr},
    };
    for (Call& call : calls) {
        SCOPED_TRACE(call.procedure);
        call.params.set(QStringLiteral("RETURN_VALUE"), QVariant());
        for (const QString& name : {QStringLiteral("STOCK"), QStringLiteral("stock")}) {
            if (call.params.contains(name))
                call.params.set(name, stock);
        }
        const std::string names = call.params.names().join(QLatin1Char(',')).toStdString();
        QString error;
        ASSERT_TRUE(dm.dialect()->callProcedure(dm.DB, QString::fromLatin1(call.procedure), call.params, &error))
            << error.toStdString();
        EXPECT_EQ(call.params.names().join(QLatin1Char(',')).toStdString(), names);
        EXPECT_FALSE(call.params.value(u"RETURN_VALUE").isNull());
        if (call.output) {
            EXPECT_GT(call.params.value(QString::fromLatin1(call.output)).toLongLong(), 0);
        }
        if (QLatin1String(call.procedure) == QLatin1String("PSI_NewStockID"))
            stock = call.params.value(u"RETURN_VALUE");
    }
}
