#pragma once

#include "storage/datamodule.h"
#include "storage/dataset.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <functional>
#include <string>

// Calls every procedure of the data module, each with inputs that the calls
// before it made valid. Each dataset keeps its parameter names: the outputs
// land in the parameters the data module declared for them.
inline void expectProceduresKeepTheirParameterNames(TDM& dm)
{
    const int model = dm.addModel(QStringLiteral("P-1"));
    ASSERT_GT(model, 0) << dm.lastError().toStdString();
    QVariant stock;
    struct Call
    {
        DataSet* dataSet;
        std::function<void()> setInputs;
        const char* output;   // a parameter that must hold a number above 0 afterwards, or none
    };
    const Call calls[] = {
        {dm.qAddStock, [&] {
             dm.qAddStock->setParam(QStringLiteral("model"), model);
             dm.qAddStock->setParam(QStringLiteral("rows"), 1);
             dm.qAddStock->setParam(QStringLiteral("cols"), 2);
         }, "newid"},
        {dm.qPSI_NewTestID, [] {}, "RETURN_VALUE"},
        {dm.PSI_AddDevice, [&] {
             dm.PSI_AddDevice->setParam(QStringLiteral("STOCK"), stock);
             dm.PSI_AddDevice->setParam(QStringLiteral("ID_DEV"), QStringLiteral("861230041234567"));
             dm.PSI_AddDevice->setParam(QStringLiteral("Row"), 1);
             dm.PSI_AddDevice->setParam(QStringLiteral("Col"), 2);
         }, nullptr},
        {dm.spPSI_ADDTEST, [&] {
             dm.spPSI_ADDTEST->setParam(QStringLiteral("test_type"), 1);
             dm.spPSI_ADDTEST->setParam(QStringLiteral("stock"), stock);
         }, nullptr},
        {dm.qPSI_CloseTest, [&] {
             dm.qPSI_CloseTest->setParam(QStringLiteral("id"), 1);
             dm.qPSI_CloseTest->setParam(QStringLiteral("stock"), stock);
         }, nullptr},
        {dm.qZNomera, [&] {
             dm.qZNomera->setParam(QStringLiteral("id"), QStringLiteral("861230041234567"));
             dm.qZNomera->setParam(QStringLiteral("zn"), QStringLiteral("ZN-1"));
         }, nullptr},
        {dm.PSI_DelTest, [&] { dm.PSI_DelTest->setParam(QStringLiteral("stock"), stock); }, nullptr},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.dataSet->objectName().toStdString());
        call.setInputs();
        const std::string names = call.dataSet->paramNames().join(QLatin1Char(',')).toStdString();
        ASSERT_NO_THROW(call.dataSet->execProc());
        EXPECT_EQ(call.dataSet->paramNames().join(QLatin1Char(',')).toStdString(), names);
        EXPECT_FALSE(call.dataSet->param(QStringLiteral("RETURN_VALUE")).isNull());
        if (call.output) {
            EXPECT_GT(call.dataSet->param(QString::fromLatin1(call.output)).toLongLong(), 0);
        }
        if (call.dataSet == dm.qPSI_NewTestID)
            stock = call.dataSet->param(QStringLiteral("RETURN_VALUE"));
    }
}
