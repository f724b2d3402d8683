#include "bench/ui/networkrig.h"
#include "common/testsupport.h"
#include "link/linktestserver.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

// What the operator sees of the network link, row by row as the README's
// table says: the table's quoted texts are taken from README.md itself.
namespace {

// The panel and journal texts of the README row whose situation starts with situation,
// with the names of the README's example site replaced by this test's.
struct Row
{
    QStringList panel;
    QStringList journal;
};

QStringList quoted(const QString& cell)
{
    QStringList texts;
    static const QRegularExpression quote(QStringLiteral("\"([^\"]*)\""));
    for (const QRegularExpressionMatch& m : quote.globalMatch(cell))
        texts << m.captured(1).replace(QStringLiteral("relay-pc"), NetworkRig::Server).replace(QStringLiteral("OrvekPipe"),
                                                                                  QStringLiteral("pipe"));
    return texts;
}

Row readmeRow(const QString& situation)
{
    const QString readme = QString::fromUtf8(testsupport::readFileBytes(QStringLiteral(ORVEK_SOURCE_DIR "/README.md")));
    for (const QString& line : readme.split(QLatin1Char('\n'))) {
        const QStringList cells = line.split(QLatin1Char('|'));
        if (cells.size() == 5 && cells[1].trimmed().startsWith(situation))
            return {quoted(cells[2]), quoted(cells[3])};
    }
    ADD_FAILURE() << "README.md has no row \"" << situation.toStdString() << "\"";
    return {};
}

struct LinkState : ::testing::Test, NetworkRig
{

    // Attempts of the connection timer, each answered by the server; the tick
    // after a failed attempt tells its error.
    void attempts(LinkTestServer& server, int count)
    {
        for (int i = 0; i < count; ++i) {
            rig.link.TimerConnTimer();
            server.accept(2000);
            testsupport::waitUntil([&] { return !rig.client.errorString().isEmpty(); }, 2000);
            testsupport::waitUntil([] { return false; }, 50);
            rig.link.TimerConnTimer();
        }
    }
    // The panel texts since the link came up.
    QStringList statusesAfterLink() const
    {
        return rig.statuses.mid(rig.statuses.indexOf(QStringLiteral("Соединились с 127.0.0.1 по pipe")) + 1);
    }
};

// The bridge answers but the relay's pipe is not open: as a local pipe that is not there.
TEST_F(LinkState, RelayNotRunning)
{
    const Row row = readmeRow(QStringLiteral("the relay is not running"));
    ASSERT_FALSE(row.panel.isEmpty());
    auto server = serve(relays.key);
    server->setFirstFrame([](LinkWire::FrameWriter& w) { return w.endFrame(LinkWire::EndCause::RelayAbsent); });
    rig.link.start();
    attempts(*server, 3);
    EXPECT_FALSE(rig.client.Connected());
    EXPECT_EQ(rig.statuses, QStringList{row.panel.first()});
    EXPECT_TRUE(row.journal.isEmpty());
    EXPECT_EQ(rig.journalLines(), QStringList());
}

// Keys that differ: the attempt fails with an error, told once in the journal however often it is tried.
TEST_F(LinkState, KeysDiffer)
{
    const Row row = readmeRow(QStringLiteral("the keys differ"));
    ASSERT_EQ(row.panel.size(), 1);
    ASSERT_FALSE(row.journal.isEmpty());
    auto server = serve(QByteArray(32, 'w'));
    rig.link.start();
    attempts(*server, 3);
    EXPECT_FALSE(rig.client.Connected());
    EXPECT_EQ(rig.statuses.last(), row.panel.first()) << rig.statuses.join('|').toStdString();
    EXPECT_FALSE(rig.statuses.contains(QStringLiteral("Отключились от ") + Server));
    EXPECT_EQ(rig.journalLines(), QStringList{row.journal.first()});
}

// A link that goes silent, and one cut without its end frame: an error, then the disconnection.
TEST_F(LinkState, LinkSilentOrCut)
{
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "cut");
        const Row row = readmeRow(silent ? QStringLiteral("the link goes silent") : QStringLiteral("the link is cut"));
        ASSERT_EQ(row.journal.size(), 1);
        LinkWire::Timings timings;
        timings.heartbeatMs = 100;
        timings.silenceMs = silent ? 500 : 15000;
        rig.client.setLinkTimings(timings);
        rig.statuses.clear();
        const qsizetype linesBefore = rig.journalLines().size();
        auto server = serve(relays.key);
        rig.link.start();
        ASSERT_TRUE(server->accept());
        ASSERT_TRUE(testsupport::waitUntil([&] { return rig.client.Connected(); }));
        if (!silent)
            server->cut();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.client.Connected(); }, 5000));
        EXPECT_EQ(statusesAfterLink(), row.panel);
        QString journal = row.journal.first();
        journal.replace(QStringLiteral("15 с"), QStringLiteral("0.5 с"));
        EXPECT_EQ(rig.journalLines().mid(linesBefore), QStringList{journal});
        rig.link.stop();
    }
}

} // namespace
