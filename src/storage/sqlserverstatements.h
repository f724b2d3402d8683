/*
 * Pairs each data set name with the statement text sent to SQL Server for it. The entries are of
 * two kinds: plain selects that bind named parameters such as :stock, :zn or :id, and
 * stored-procedure calls in the brace call syntax that return their result through :RETURN_VALUE.
 * The list is a fixed compile-time table with no code of its own.
 */
#pragma once

// The statements of the data module as the SQL Server database (SDAC call
// syntax) expects them, kept for the SQL Server dialect. The embedded
// database's own statements are in sqldialect.cpp.
namespace SqlServerStatements {

// A name and its SQL text, both plain character pointers to string literals, so the table owns
// nothing and needs no construction at run time.
struct Statement
{
    const char* dataSet;
    const char* sql;
};

// Being inline constexpr, the header can be included anywhere and every includer sees one and the
// same array. qStock sorts newest stock first (id desc). qPSI_TEST sorts by dtend desc, and SQL
// Server sorts NULL lowest, so open runs come last.
inline constexpr Statement All[] = {
    {"qStock", "select PSI_stock.id,model, dt,rows, cols,Models.name as model_name from PSI_stock "
               "left outer join Models on model=Models.id order by id desc"},
    {"qTestDev", "select id_dev,row,col from PSI_TEST_DEVICES where ID_STOCK=:stock"},
    {"qPSI_TEST", "SELECT PSI_TESTS.id, PSI_TESTS.dtstart, PSI_TESTS.dtend, PSI_TESTS.test_type, PSI_TESTS.idstock, "
                  "PSI_TestTypes.name as type_name FROM PSI_TESTS left outer join PSI_TestTypes on "
                  "PSI_TESTS.test_type=PSI_TestTypes.id WHERE PSI_TESTS.idstock = :stock ORDER BY PSI_TESTS.dtend desc"},
    {"qModels", "select id,name from models"},
    {"qTests", "select * from psi_tests order by dtstart desc"},
    {"qAddStock", "{:RETURN_VALUE = CALL PSI_AddNewStock;1(:model, :rows, :cols, :newid)}"},
    {"qPSI_NewTestID", "{:RETURN_VALUE = CALL PSI_NewStockID;0}"},
    {"PSI_AddDevice", "{:RETURN_VALUE = CALL ADD_DEVICE_TO_TEST;1(:STOCK, :ID_DEV, :Row, :Col)}"},
    {"spPSI_ADDTEST", "{:RETURN_VALUE = CALL PSI_NEWTEST;1 (:test_type, :stock)}"},
    {"qPSI_CloseTest", "{:RETURN_VALUE = CALL PSI_CloseTest;1(:id, :stock)}"},
    {"PSI_DelTest", "{:RETURN_VALUE = CALL PSI_DelStock;1 (:stock)}"},
    {"qZNomera", "{:RETURN_VALUE = CALL test.dbo.AddZNomer;1 (:id, :zn)}"},
    {"qDeviceRep", "SELECT * FROM PSI_DeviceReport(:stock) ORDER BY Row,Col"},
    {"qDeviceDetail", "SELECT * FROM [dbo].[PSI_Tests_Details] (:stock) LEFT OUTER JOIN PSI_TESTTYPES ON "
                      "(testid=PSI_TESTTYPES.id)"},
    {"qPSI_TraficTest", "select * from test.dbo.PSI_GetFlood_Devices(:stock)"},
    {"qID_IMEI", "SELECT OBJECTS.ID, OBJECTS.ID2, PSI_TEST_DEVICES.ID_STOCK, PSI_TEST_DEVICES.ID_DEV, "
                 "PSI_TEST_DEVICES.row, PSI_TEST_DEVICES.col FROM PSI_TEST_DEVICES LEFT OUTER JOIN OBJECTS ON "
                 "PSI_TEST_DEVICES.ID_DEV = OBJECTS.ID2 WHERE (PSI_TEST_DEVICES.ID_STOCK = :stock) ORDER BY row,col"},
    {"qTestsByZN", "select * from TestsByZN(:zn)"},
    {"qDetailsByZN", "select * from DetailsByZN(:ZN)"},
    {"qEventsByZN", "select * from EventsByZN(:zn)"},
    {"qTestsByID", "select * from TestsByID(:id)"},
    {"qDetailsByID", "select * from DetailsByID(:id)"},
    {"qEventsByID", "select * from EventsByID(:id)"},
    {"qModelsStat", "SELECT model, SUM(all_d) as All_D, SUM(good) as Good, SUM(bad) as Bad FROM "
                    "[test].[dbo].[GetTestsByModel] () group by model"},
};

} // namespace SqlServerStatements
