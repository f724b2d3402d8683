// orvek-workbook-reader [regional options] [--memory-limit-mb N] -- FILE
//
// Reads the factory numbers of a workbook for the import and writes them on
// its standard output (the frames of workbook/workbookreader.h). It
// runs apart from the workstation so that a damaged workbook that crashes or
// exhausts the reading libraries takes down this process only; it keeps to
// an address-space limit and leaves no core file behind.

#include "workbook/workbookreader.h"

#include <QFile>
#include <QStringList>
#include <cstdio>
#include <new>
#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#define ORVEK_RLIMIT 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ORVEK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEK_ASAN 1
#endif
#endif

#ifdef ORVEK_ASAN
// The reader is there to fail in place of the workstation on a damaged
// workbook: a fault inside the workbook library is an end its parent reports,
// not a finding of the sanitizer, which would also write over the message.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
}
#endif

namespace {

int usage(const QString& error)
{
    std::fprintf(stderr, "orvek-workbook-reader: %s\nusage: orvek-workbook-reader [--memory-limit-mb N] -- FILE\n",
                 qPrintable(error));
    return 2;
}

void limitResources([[maybe_unused]] long long memoryMb)
{
#ifdef ORVEK_RLIMIT
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
#ifndef ORVEK_ASAN
    // AddressSanitizer reserves terabytes of address space for its shadow: no limit then.
    if (memoryMb > 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        const rlim_t bytes = static_cast<rlim_t>(memoryMb) * 1024 * 1024;
        if (limit.rlim_max == RLIM_INFINITY || bytes < limit.rlim_max)
            limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_AS, &limit);
    }
#endif
#endif
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    const qsizetype dashes = args.indexOf(QStringLiteral("--"));
    if (dashes < 0 || dashes + 2 != args.size())
        return usage(QStringLiteral("one FILE after --"));
    const QString fileName = args.last();
    args.resize(dashes);

    long long memoryMb = WorkbookReader::DefaultMemoryLimitMb;
    if (const qsizetype at = args.indexOf(QStringLiteral("--memory-limit-mb")); at >= 0) {
        bool ok = false;
        memoryMb = args.value(at + 1).toLongLong(&ok);
        if (!ok || memoryMb < 0)
            return usage(QStringLiteral("--memory-limit-mb needs a number of MiB"));
        args.remove(at, 2);
    }
    RegionalSettings regional = RegionalSettings::russian();
    QString error;
    if (!WorkbookFrames::takeRegionalArguments(&args, &regional, &error))
        return usage(error);
    if (!args.isEmpty())
        return usage(QStringLiteral("unknown option ") + args.first());

    limitResources(memoryMb);
    try {
        return WorkbookFrames::writeRows(fileName, regional, stdout);
    } catch (const std::bad_alloc&) {
        WorkbookFrames::writeFailure(QStringLiteral("книге нужно больше %1 МБ памяти, чтение прервано (файл поврежден "
                                                    "или слишком велик)")
                                         .arg(memoryMb),
                                     stdout);
        return 1;
    }
}
