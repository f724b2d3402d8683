/*
 * Exercises RelayLink from the outside: the handshake helpers that turn a shared key and two
 * nonces into proofs and frame keys, the FrameWriter and FrameReader pair that tags each frame and
 * checks it on the way in, and the orvek-tool command that writes a key file. Each test builds its
 * own writer and reader from the same fixed key, so a reader accepts frames only in the order that
 * writer produced them. The tool test runs the built orvek-tool found under ORVEK_BIN_DIR.
 */
#include "device/relaylink.h"

#include "common/testsupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using RelayLink::FrameReader;
using RelayLink::FrameType;
using RelayLink::FrameWriter;

// Fixed 32-byte key shared by every writer and reader here, so tags are reproducible and a frame
// from a writer under any other key must fail.
const QByteArray Key(32, '\x5c');

struct Taken
{
    FrameReader::Result result;
    FrameType type;
    QByteArray payload;
    QString reason;
};

// Calls next once and bundles its return value with its three outputs; t{} value-initialises the
// fields so any output next leaves untouched compares as a default.
Taken take(FrameReader& reader)
{
    Taken t{};
    t.result = reader.next(&t.type, &t.payload, &t.reason);
    return t;
}

TEST(RelayLinkHandshake, ProofsAndKeysDependOnKeyNoncesAndLabel)
{
    const QByteArray nw = RelayLink::freshNonce();
    const QByteArray nr = RelayLink::freshNonce();
    ASSERT_EQ(nw.size(), 32);
    EXPECT_NE(nw, nr);
    EXPECT_EQ(RelayLink::hello(nw).left(8), QByteArray("ORVKLNK1"));
    EXPECT_TRUE(RelayLink::hasMagic(RelayLink::hello(nw)));
    EXPECT_FALSE(RelayLink::hasMagic("ORVKLNK2"));
    // HMAC-SHA256 of the label and both nonces, as the bridge computes it.
    EXPECT_EQ(RelayLink::relayProof(Key, nw, nr),
              QMessageAuthenticationCode::hash("orvek relay proof" + nw + nr, Key, QCryptographicHash::Sha256));
    // Six values that must all differ: both proofs and both frame keys from the same inputs, then
    // a proof under another key and one with the nonces swapped, so neither direction, key nor
    // nonce order can drop out of the derivation; the nested loop checks all 15 pairs.
    const QList<QByteArray> values = {RelayLink::relayProof(Key, nw, nr), RelayLink::stationProof(Key, nw, nr),
                                      RelayLink::relayFrameKey(Key, nw, nr), RelayLink::stationFrameKey(Key, nw, nr),
                                      RelayLink::relayProof(QByteArray(32, 'x'), nw, nr), RelayLink::relayProof(Key, nr, nw)};
    for (int i = 0; i < values.size(); ++i)
        for (int j = i + 1; j < values.size(); ++j)
            EXPECT_NE(values[i], values[j]) << i << " " << j;
}

// Frames come back whole, empty ones too, however the bytes are split.
TEST(RelayLinkFrames, RoundTripInPieces)
{
    FrameWriter writer(Key);
    QByteArray stream;
    const QList<QByteArray> payloads = {QByteArray(632, 'a'), QByteArray(), QByteArray(100000, 'b')};
    // The empty heartbeat goes first so the stream begins with a frame whose header and tag are
    // checked byte for byte below.
    writer.append(stream, FrameType::Heartbeat, {});
    for (const QByteArray& p : payloads)
        writer.append(stream, FrameType::Message, p);
    // A frame is a 5-byte header, a type byte then a 4-byte big-endian length, followed by a
    // 32-byte tag and the payload; the empty heartbeat is type 1, length 0, so the next frame
    // starts at byte 37.
    EXPECT_EQ(stream.left(5), QByteArray("\x01\x00\x00\x00\x00", 5));
    // Second frame's header: type 0 for a message and length 0x00000278, which is 632.
    EXPECT_EQ(stream.mid(37, 5), QByteArray("\x00\x00\x00\x02\x78", 5));
    // The tag of the first frame: HMAC over number 0, header and payload.
    EXPECT_EQ(stream.mid(5, 32),
              QMessageAuthenticationCode::hash(QByteArray(8, '\0') + stream.left(5), Key, QCryptographicHash::Sha256));

    FrameReader reader(Key);
    QList<QByteArray> out;
    int heartbeats = 0;
    // Slices of 997 bytes cut the 100780-byte stream across headers, tags and payloads, so the
    // reader must hold partial frames and return them only once whole; every frame ready after a
    // slice is drained before the next is fed.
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
TEST(RelayLinkFrames, TamperedFramesAreRefused)
{
    FrameWriter writer(Key);
    const QByteArray f0 = writer.frame(FrameType::Message, "first");
    const QByteArray f1 = writer.frame(FrameType::Message, "second");
    const QByteArray f2 = writer.frame(FrameType::Message, "third");
    QByteArray changed = f1;
    // Byte 7 lies inside the second frame's tag, which starts after its 5-byte header.
    changed[7] = 'X';
    QByteArray retyped = f1;
    // Makes the second frame a heartbeat by its type byte alone; length and tag stay, so only the
    // tag check can catch it.
    retyped[0] = 1;
    const QByteArray otherKey = FrameWriter(QByteArray(32, 'o')).frame(FrameType::Message, "first");
    // Length 0x04000001 is 67108865, one past the bound named in the reason, so the reader refuses
    // before any tag or payload arrives.
    QByteArray tooLong("\x00\x04\x00\x00\x01", 5);
    // Type byte 2 is one this reader does not know.
    QByteArray unknownType("\x02\x00\x00\x00\x00", 5);
    struct Case { const char* name; QByteArray stream; int goodFrames; QString reason; };
    // goodFrames counts frames accepted before the refusal; the reason must contain the tag-check
    // text, the length bound or the frame-type text. Replayed, reordered and dropped frames are
    // each well formed under the right key, so only their place in the sequence can make them
    // fail.
    const Case cases[] = {
        {"changed", f0 + changed, 1, QStringLiteral("проверку подлинности")},
        {"type changed", f0 + retyped, 1, QStringLiteral("проверку подлинности")},
        {"replayed", f0 + f0, 1, QStringLiteral("проверку подлинности")},
        {"reordered", f0 + f2 + f1, 1, QStringLiteral("проверку подлинности")},
        {"dropped", f0 + f2, 1, QStringLiteral("проверку подлинности")},
        {"injected", otherKey, 0, QStringLiteral("проверку подлинности")},
        {"past the bound", f0 + tooLong, 1, QStringLiteral("длиннее 67108864")},
        {"unknown type", unknownType, 0, QStringLiteral("тип кадра")},
    };
    for (const Case& c : cases) {
        // A fresh reader per case, so every stream is checked from the first frame number.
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
    // A header within the bound waits for the rest.
    FrameReader reader(Key);
    // Length 0x04000000 is exactly 67108864, which is allowed, so with no tag or payload yet the
    // reader asks for more instead of refusing.
    reader.feed(QByteArray("\x00\x04\x00\x00\x00", 5));
    EXPECT_EQ(take(reader).result, FrameReader::Result::NeedMore);
}

TEST(RelayLinkKey, ToolWritesAKeyOnceReadableByItsOwner)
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
    EXPECT_TRUE(RelayLink::readKeyFile(path, &read, &error));
    EXPECT_EQ(read, key);

    // A second key never replaces the first; nor does a bad command line do anything.
    struct Case { QStringList args; int exitCode; };
    // Rerunning on an existing path exits 1; a missing path or an unknown subcommand exits 2;
    // after each, the first key's bytes must be unchanged.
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
    EXPECT_TRUE(RelayLink::writeNewKeyFile(dir.filePath(QStringLiteral("other.key")), &error));
    EXPECT_NE(testsupport::readFileBytes(dir.filePath(QStringLiteral("other.key"))), key);
}

} // namespace
