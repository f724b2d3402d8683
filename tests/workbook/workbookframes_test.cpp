/*
 * Round-trips texts through WorkbookFrames::escape and unescape, requiring each escaped field to
 * hold no tab or line break and to come back equal to the text it came from.
 */
#include "workbook/workbookreader.h"

#include <gtest/gtest.h>

// Texts with the frame's separators survive the way from the reader.
TEST(WorkbookFrames, EscapedFieldsComeBackWhole)
{
    for (const QString& text : {QString(), QStringLiteral("Б-1"), QStringLiteral("a\tb\\c\nd\re\\t")}) {
        const QByteArray field = WorkbookFrames::escape(text);
        EXPECT_FALSE(field.contains('\t') || field.contains('\n') || field.contains('\r')) << field.toStdString();
        QString back;
        ASSERT_TRUE(WorkbookFrames::unescape(field, &back));
        EXPECT_EQ(back, text);
    }
    QString unused;
    // A backslash with nothing after it, or followed by an escape letter unescape does not know,
    // must fail rather than decode.
    EXPECT_FALSE(WorkbookFrames::unescape("tail\\", &unused));
    EXPECT_FALSE(WorkbookFrames::unescape("\\x", &unused));
}
