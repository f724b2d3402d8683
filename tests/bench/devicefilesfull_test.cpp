#include "bench/devicefiles.h"

#include "base/codepage.h"
#include "base/regionalsettings.h"
#include "bench/benchsupport.h"
#include "common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

namespace {

// A disk that fills up and gets its space back: a small tmpfs where this
// process may mount one, else a limit on the size of the files it writes.
class FillableDisk
{
public:
    explicit FillableDisk(const QString& folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray path = QFile::encodeName(folder);
        m_mounted = ::mount("tmpfs", path.constData(), "tmpfs", 0, "size=256k") == 0;
    }
    ~FillableDisk()
    {
        empty();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    FillableDisk(const FillableDisk&) = delete;
    FillableDisk& operator=(const FillableDisk&) = delete;

    bool mounted() const { return m_mounted; }

    // No more room for the file beyond a few hundred bytes.
    void fill(const QString& file)
    {
        if (m_mounted) {
            QFile filler(m_folder + QStringLiteral("/filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            // The device file still has the rest of its last page.
            return;
        }
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
        rlimit tight = m_limit;
        tight.rlim_cur = static_cast<rlim_t>(QFileInfo(file).size() + 1000);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
        m_limited = true;
    }

    void empty()
    {
        if (m_mounted)
            QFile::remove(m_folder + QStringLiteral("/filler"));
        if (m_limited) {
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
            std::signal(SIGXFSZ, SIG_DFL);
            m_limited = false;
        }
    }

private:
    QString m_folder;
    bool m_mounted = false;
    bool m_limited = false;
    rlimit m_limit{};
};

// A full disk cuts no line: a write that does not fit is taken back, the
// journal gets the error line, and once there is room again the next record
// starts a line of its own.
TEST(DeviceFilesFullDisk, OnlyWholeLinesAcrossAFullDisk)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("program"));
    FillableDisk disk(folder);
    const RegionalSettings regional = RegionalSettings::russian();
    QStringList errors;
    DeviceFiles files(folder, regional, [&](const QString& line) { errors << line; });
    const QString path = files.filePath(QStringLiteral("352760050001001"));
    auto lineOf = [&](const TMobile& m) { return CodePage(regional.codePage).encode(m.FullPrint(regional)) + "\r\n"; };

    QByteArray expected;
    int counter = 0;
    const TMobile first = benchsupport::makeMobile(QStringLiteral("352760050001001"), counter++);
    ASSERT_TRUE(files.WriteDeviceFile(first));
    expected += lineOf(first);

    disk.fill(path);
    bool failed = false;
    while (!failed && counter < 10000) {
        const TMobile m = benchsupport::makeMobile(QStringLiteral("352760050001001"), counter++);
        failed = !files.WriteDeviceFile(m);
        if (!failed)
            expected += lineOf(m);
    }
    ASSERT_TRUE(failed) << (disk.mounted() ? "tmpfs" : "file-size limit");
    EXPECT_EQ(testsupport::readFileBytes(path).size(), expected.size());
    EXPECT_TRUE(testsupport::readFileBytes(path) == expected);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Ошибка записи в файл ") + path});

    disk.empty();
    const TMobile after = benchsupport::makeMobile(QStringLiteral("352760050001001"), counter++);
    ASSERT_TRUE(files.WriteDeviceFile(after));
    expected += lineOf(after);
    EXPECT_EQ(testsupport::readFileBytes(path).size(), expected.size());
    EXPECT_TRUE(testsupport::readFileBytes(path) == expected);
}

} // namespace
