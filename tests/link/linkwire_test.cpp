/*
 * Tests LinkWire: the handshake helpers that turn a shared key and two nonces into proofs and
 * frame keys; the FrameWriter and FrameReader pair with its length bound, its per-type length
 * rules and end frames that carry a cause; readKeyFile, which accepts only a 32-byte file its
 * owner alone can read; and the orvek-tool command that creates such a file. Each test makes its
 * own writer and reader from a fixed key, so a reader takes frames only in the order its writer
 * produced them.
 */
#include "link/linkwire.h"

#include "common/testsupport.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using LinkWire::FrameReader;
using LinkWire::FrameType;
using LinkWire::FrameWriter;

// Fixed 32-byte key for every writer and reader here, so tags are reproducible and a writer under
// any other key must fail.
const QByteArray Key(32, '\x5c');

struct Taken
{
    FrameReader::Result result;
    FrameType type;
    QByteArray payload;
    QString reason;
};

// Calls next once and bundles its return value with its outputs; t{} value-initialises fields next
// leaves untouched.
Taken take(FrameReader& reader)
{
    Taken t{};
    t.result = reader.next(&t.type, &t.payload, &t.reason);
    return t;
}

TEST(LinkWireHandshake, ProofsAndKeysDependOnKeyNoncesAndLabel)
{
    const QByteArray nw = LinkWire::freshNonce();
    const QByteArray nr = LinkWire::freshNonce();
    ASSERT_EQ(nw.size(), 32);
    EXPECT_NE(nw, nr);
    EXPECT_EQ(LinkWire::hello(nw).left(8), QByteArray("ORVKLNK1"));
    EXPECT_TRUE(LinkWire::hasMagic(LinkWire::hello(nw)));
    EXPECT_FALSE(LinkWire::hasMagic("ORVKLNK2"));
    // HMAC-SHA256 of the label and both nonces, as the bridge computes it.
    EXPECT_EQ(LinkWire::relayProof(Key, nw, nr),
              QMessageAuthenticationCode::hash("orvek relay proof" + nw + nr, Key, QCryptographicHash::Sha256));
    // Six values that must all differ, so neither direction, key nor nonce order can drop out of
    // the derivation; the loops check all 15 pairs.
    const QList<QByteArray> values = {LinkWire::relayProof(Key, nw, nr), LinkWire::stationProof(Key, nw, nr),
                                      LinkWire::relayFrameKey(Key, nw, nr), LinkWire::stationFrameKey(Key, nw, nr),
                                      LinkWire::relayProof(QByteArray(32, 'x'), nw, nr), LinkWire::relayProof(Key, nr, nw)};
    for (int i = 0; i < values.size(); ++i)
        for (int j = i + 1; j < values.size(); ++j)
            EXPECT_NE(values[i], values[j]) << i << " " << j;
}

// Frames come back whole, empty ones too, however the bytes are split.
TEST(LinkWireFrames, RoundTripInPieces)
{
    FrameWriter writer(Key);
    QByteArray stream;
    const QList<QByteArray> payloads = {QByteArray(632, 'a'), QByteArray(), QByteArray(100000, 'b')};
    writer.append(stream, FrameType::Heartbeat, {});
    for (const QByteArray& p : payloads)
        writer.append(stream, FrameType::Message, p);
    // Header is a type byte and a 4-byte big-endian length; the empty heartbeat is type 1, length
    // 0, and with its 32-byte tag the next frame starts at byte 37.
    EXPECT_EQ(stream.left(5), QByteArray("\x01\x00\x00\x00\x00", 5));
    // Second frame: type 0 for a message and length 0x278, which is 632.
    EXPECT_EQ(stream.mid(37, 5), QByteArray("\x00\x00\x00\x02\x78", 5));
    // The tag of the first frame: HMAC over number 0, header and payload.
    EXPECT_EQ(stream.mid(5, 32),
              QMessageAuthenticationCode::hash(QByteArray(8, '\0') + stream.left(5), Key, QCryptographicHash::Sha256));

    FrameReader reader(Key);
    QList<QByteArray> out;
    int heartbeats = 0;
    // 997-byte slices cut across headers, tags and payloads, so partial frames must be held until
    // whole; every ready frame is drained before the next slice.
    for (qsizetype at = 0; at < stream.size(); at += 997) {
        reader.feed(stream.mid(at, 997));
        for (Taken t = take(reader); t.result == FrameReader::Result::Frame; t = take(reader)) {
            if (t.type == FrameType::Heartbeat)
                ++heartbeats;
            else
                out << t.payload;
        }
    }
    EXPECT_EQ(heartbeats, 1);
    EXPECT_EQ(out, payloads);
    EXPECT_EQ(reader.buffered(), 0);
}

// Every tampering the tag must catch, and the bounds read from the header alone.
TEST(LinkWireFrames, TamperedFramesAreRefused)
{
    FrameWriter writer(Key);
    const QByteArray f0 = writer.frame(FrameType::Message, "first");
    const QByteArray f1 = writer.frame(FrameType::Message, "second");
    const QByteArray f2 = writer.frame(FrameType::Message, "third");
    QByteArray changed = f1;
    // Byte 7 lies inside the second frame's tag, after its 5-byte header.
    changed[7] = 'X';
    // An empty message made a heartbeat: its header passes, its tag does not.
    QByteArray retyped = FrameWriter(Key).frame(FrameType::Message, {});
    retyped[0] = 1;
    const QByteArray otherKey = FrameWriter(QByteArray(32, 'o')).frame(FrameType::Message, "first");
    // Length 0x00100001 is 1048577, one past the 1048576 bound named in the reason.
    const QByteArray tooLong("\x00\x00\x10\x00\x01", 5);
    // Type 3 is unknown here; 2 is the end frame, whose header rule the longEnd case tests.
    const QByteArray unknownType("\x03\x00\x00\x00\x00", 5);
    // A heartbeat with a payload, or an end frame of another length, is refused
    // from its header, before any of its bytes are held.
    const QByteArray stuffedHeartbeat("\x01\x00\x00\x00\x05", 5);
    const QByteArray longEnd("\x02\x00\x00\x00\x02", 5);
    struct Case { const char* name; QByteArray stream; int goodFrames; QString reason; };
    // goodFrames counts frames accepted before the refusal; the reason must contain the tag-check
    // text, the bound, the type text, or for the header rules a text giving the offending length.
    // Replayed, reordered and dropped frames are each well formed under the right key, so only
    // their place in the sequence can fail them.
    const Case cases[] = {
        {"changed", f0 + changed, 1, QStringLiteral("проверку подлинности")},
        {"type changed", retyped, 0, QStringLiteral("проверку подлинности")},
        {"replayed", f0 + f0, 1, QStringLiteral("проверку подлинности")},
        {"reordered", f0 + f2 + f1, 1, QStringLiteral("проверку подлинности")},
        {"dropped", f0 + f2, 1, QStringLiteral("проверку подлинности")},
        {"injected", otherKey, 0, QStringLiteral("проверку подлинности")},
        {"past the bound", f0 + tooLong, 1, QStringLiteral("длиннее 1048576")},
        {"unknown type", unknownType, 0, QStringLiteral("тип кадра")},
        {"heartbeat with a payload", f0 + stuffedHeartbeat, 1, QStringLiteral("Проверочный кадр канала с содержимым (5 байт)")},
        {"end frame of two bytes", longEnd, 0, QStringLiteral("Завершающий кадр канала длиной 2 байт")},
    };
    for (const Case& c : cases) {
        // A fresh reader per case, so each stream is checked from the first frame.
        FrameReader reader(Key);
        reader.feed(c.stream);
        int good = 0;
        Taken t = take(reader);
        for (; t.result == FrameReader::Result::Frame; t = take(reader))
            ++good;
        EXPECT_EQ(good, c.goodFrames) << c.name;
        EXPECT_EQ(t.result, FrameReader::Result::Refused) << c.name;
        EXPECT_TRUE(t.reason.contains(c.reason)) << c.name << ": " << t.reason.toStdString();
    }
    // A header at the bound waits for the rest; a smaller bound is the reader's own.
    FrameReader reader(Key);
    // Length 0x00100000 is exactly 1048576, which is allowed, so the reader waits for the tag and
    // payload.
    reader.feed(QByteArray("\x00\x00\x10\x00\x00", 5));
    EXPECT_EQ(take(reader).result, FrameReader::Result::NeedMore);
    // The second argument sets the reader's own bound: with 632, a 633-byte message is refused
    // though the default bound would take it.
    FrameReader small(Key, 632);
    small.feed(FrameWriter(Key).frame(FrameType::Message, QByteArray(633, 'm')));
    EXPECT_EQ(take(small).result, FrameReader::Result::Refused);
    // An empty key is no key: a frame written under it never checks out.
    FrameReader keyless({});
    keyless.feed(FrameWriter({}).frame(FrameType::Message, "first"));
    EXPECT_EQ(take(keyless).result, FrameReader::Result::Refused);
}

// An end frame carries its cause; an unknown cause reads as an orderly close.
TEST(LinkWireFrames, EndFramesCarryTheirCause)
{
    using LinkWire::EndCause;
    FrameWriter writer(Key);
    FrameReader reader(Key);
    // All four causes go through one writer and reader in turn, so each end frame also has to pass
    // after the ones before it.
    for (const EndCause cause : {EndCause::Closing, EndCause::RelayAbsent, EndCause::PipeRefused, EndCause::Busy}) {
        reader.feed(writer.endFrame(cause));
        const Taken t = take(reader);
        ASSERT_EQ(t.result, FrameReader::Result::Frame);
        EXPECT_EQ(t.type, FrameType::End);
        EXPECT_EQ(LinkWire::endCause(t.payload), cause);
        EXPECT_FALSE(LinkWire::endCauseText(cause).isEmpty());
    }
    // A one-byte payload holding a cause value not in the list reads as Closing.
    EXPECT_EQ(LinkWire::endCause(QByteArray(1, '\x7f')), EndCause::Closing);
}

// A key is exactly 32 bytes that only its owner may read, as ssh asks of a private key.
TEST(LinkWireKey, KeyFilesOfEverySizeAndMode)
{
    QTemporaryDir dir;
    struct Case { const char* name; qsizetype size; QFile::Permissions mode; QString error; };
    // Owner read and write only, the mode the key tool writes.
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const QString notKey = QStringLiteral("не ключ: нужно ровно 32 байта");
    const QString open = QStringLiteral("доступен не только владельцу");
    // Sizes 0, 31, 33, 64 and just past 64 KiB are refused as not a key; 32 bytes pass even
    // read-only; any read or write bit for group or others is refused, with the octal mode in the
    // message.
    const Case cases[] = {
        {"empty", 0, owner, notKey},
        {"31 bytes", 31, owner, notKey},
        {"32 bytes", 32, owner, QString()},
        {"32 bytes read-only", 32, QFile::ReadOwner, QString()},
        {"33 bytes", 33, owner, notKey},
        {"a typed passphrase", 64, owner, notKey},
        {"past 64 KiB", 64 * 1024 + 1, owner, notKey},
        {"readable by its group", 32, owner | QFile::ReadGroup, open + QStringLiteral(" (права 0640)")},
        {"readable by others", 32, owner | QFile::ReadOther, open + QStringLiteral(" (права 0604)")},
        {"writable by its group", 32, owner | QFile::WriteGroup, open + QStringLiteral(" (права 0620)")},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".key"));
        // All bytes are the same, so only size and mode decide each case.
        testsupport::writeFileBytes(path, QByteArray(c.size, 'k'));
        ASSERT_TRUE(QFile::setPermissions(path, c.mode)) << c.name;
        QByteArray key;
        QString error;
        EXPECT_EQ(LinkWire::readKeyFile(path, &key, &error), c.error.isEmpty()) << c.name;
        // On refusal the key comes back empty, never a partial one.
        EXPECT_EQ(key.size(), c.error.isEmpty() ? 32 : 0) << c.name;
        EXPECT_TRUE(error.contains(c.error)) << c.name << ": " << error.toStdString();
        // For a refused mode the message also gives the chmod 600 command with the file's path.
        if (c.error.startsWith(open)) {
            EXPECT_TRUE(error.contains(QStringLiteral("chmod 600 ") + path)) << error.toStdString();
        }
    }
}

TEST(LinkWireKey, ToolWritesAKeyOnceReadableByItsOwner)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("site.key"));
    const QString tool = QStringLiteral(ORVEK_BIN_DIR "/orvek-tool");
    QProcess run;
    // "link key PATH" must create the key file and exit 0.
    run.start(tool, {QStringLiteral("link"), QStringLiteral("key"), path});
    ASSERT_TRUE(run.waitForFinished(10000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QByteArray key = testsupport::readFileBytes(path);
    EXPECT_EQ(key.size(), 32);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner's read and write bits may be set.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QByteArray read;
    QString error;
    EXPECT_TRUE(LinkWire::readKeyFile(path, &read, &error));
    EXPECT_EQ(read, key);

    // A second key never replaces the first; nor does a bad command line do anything.
    struct Case { QStringList args; int exitCode; };
    // Rerunning on an existing path exits 1; a missing path or unknown subcommand exits 2; after
    // each the first key's bytes must be unchanged.
    const Case cases[] = {
        {{QStringLiteral("link"), QStringLiteral("key"), path}, 1},
        {{QStringLiteral("link"), QStringLiteral("key")}, 2},
        {{QStringLiteral("link"), QStringLiteral("lock"), path}, 2},
    };
    for (const Case& c : cases) {
        // The same QProcess is started again only after the previous run has finished.
        run.start(tool, c.args);
        ASSERT_TRUE(run.waitForFinished(10000));
        EXPECT_EQ(run.exitCode(), c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_EQ(testsupport::readFileBytes(path), key);
    }
    // Two keys made apart differ.
    EXPECT_TRUE(LinkWire::writeNewKeyFile(dir.filePath(QStringLiteral("other.key")), &error));
    EXPECT_NE(testsupport::readFileBytes(dir.filePath(QStringLiteral("other.key"))), key);
}

} // namespace
