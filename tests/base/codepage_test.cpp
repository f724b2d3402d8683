/*
 * Checks CodePage, which converts between QString and bytes in a named code page. It covers round
 * trips through single-byte, UTF-8 and multi-byte pages, the append variant that keeps existing
 * bytes, the pointer-and-length decode, and the rule that anything unmappable becomes one '?'. It
 * also checks that an unknown name still passes ASCII through, and that CodePage objects on
 * separate threads convert at the same time with the same results.
 */
#include "base/codepage.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(CodePage, RoundTripsTheCodePageCharacters)
{
    const struct
    {
        const char* codePage;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"CP1251", QStringLiteral("Привет, ЁёЪъ №1"),
         QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xB8\xDA\xFA \xB9" "1")},
        {"CP1251", QStringLiteral("plain ASCII 0-9"), QByteArray("plain ASCII 0-9")},
        {"1251", QStringLiteral("Ж€"), QByteArray("\xC6\x88")},
        {"KOI8-R", QStringLiteral("Жж"), QByteArray("\xF6\xD6")},
        {"CP1252", QStringLiteral("é€"), QByteArray("\xE9\x80")},
        {"CP1251", QString(), QByteArray()},
        {"UTF-8", QStringLiteral("Жx") + QString::fromUcs4(U"\U0001F600"), QByteArray("\xD0\x96x\xF0\x9F\x98\x80")},
        {"CP932", QStringLiteral("日本"), QByteArray("\x93\xFA\x96\x7B")},
    };
    for (const auto& c : cases) {
        // Names are given in several spellings, and "1251" must be accepted as well as "CP1251".
        const CodePage codePage{QByteArray(c.codePage)};
        EXPECT_TRUE(codePage.isValid()) << c.codePage;
        EXPECT_EQ(codePage.encode(c.text), c.bytes) << c.codePage;
        // Appended, the bytes already there stay.
        QByteArray appended("kept:");
        codePage.append(c.text, appended);
        EXPECT_EQ(appended, QByteArray("kept:") + c.bytes) << c.codePage;
        EXPECT_EQ(codePage.decode(c.bytes), c.text) << c.codePage;
        // The pointer-and-length overload must decode exactly as the QByteArray overload does; the
        // empty case passes a length of zero.
        EXPECT_EQ(codePage.decode(c.bytes.constData(), int(c.bytes.size())), c.text) << c.codePage;
    }
}

TEST(CodePage, CharactersTheCodePageLacksBecomeQuestionMarks)
{
    // A default-constructed CodePage is CP1251.
    const CodePage cp1251;
    EXPECT_EQ(cp1251.name(), QByteArray("CP1251"));
    // A character outside the BMP is one character, so one '?'.
    EXPECT_EQ(cp1251.encode(QStringLiteral("A中") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("Бé")),
              QByteArray("A??\xC1?"));
    // A lone surrogate is not a character either.
    EXPECT_EQ(cp1251.encode(QString(QChar(0xD800)) + QLatin1Char('x')), QByteArray("?x"));
    // 0x98 is the one byte CP1251 leaves undefined.
    EXPECT_EQ(cp1251.decode(QByteArray("a\x98" "b")), QStringLiteral("a?b"));

    // Multi-byte code pages go through iconv with the same rule.
    const CodePage cp932(QByteArrayLiteral("CP932"));
    EXPECT_EQ(cp932.encode(QStringLiteral("日Ѐ本")), QByteArray("\x93\xFA?\x96\x7B"));
    // The trailing lead byte has no second byte, so it decodes to a single '?'.
    EXPECT_EQ(cp932.decode(QByteArray("\x93\xFA\x93")), QStringLiteral("日?"));

    const CodePage unknown(QByteArrayLiteral("NO-SUCH-CODEPAGE"));
    EXPECT_FALSE(unknown.isValid());
    // An invalid code page still passes ASCII through and turns every other character, and every
    // byte above 0x7F, into '?'.
    EXPECT_EQ(unknown.encode(QStringLiteral("AЖ")), QByteArray("A?"));
    QByteArray appended("x");
    unknown.append(QStringLiteral("AЖ"), appended);
    EXPECT_EQ(appended, QByteArray("xA?"));
    EXPECT_EQ(unknown.decode(QByteArray("A\xC6")), QStringLiteral("A?"));
}

TEST(CodePage, ConvertsOnSeveralThreadsAtOnce)
{
    const QString text = QStringLiteral("Идентификатор 861234567890123");
    // The expected bytes are computed once on the main thread, before any worker thread starts.
    const QByteArray expected = CodePage().encode(text);
    bool same[4] = {};
    std::thread threads[4];
    for (int t = 0; t < 4; ++t) {
        // Each thread builds its own CodePage and writes only its own slot of `same`. Its loop
        // stops at the first mismatch within the 2000 rounds.
        threads[t] = std::thread([&, t] {
            const CodePage codePage;
            bool ok = true;
            for (int i = 0; i < 2000 && ok; ++i)
                ok = codePage.encode(text) == expected && codePage.decode(expected) == text;
            same[t] = ok;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (bool ok : same)
        EXPECT_TRUE(ok);
}

} // namespace
