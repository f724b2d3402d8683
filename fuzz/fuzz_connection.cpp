// The connection string: parsed, asked, changed and rendered.
#include "base/connectionstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Arbitrary bytes decoded as UTF-8 become a connection string; only crashes or sanitizer
    // reports count as failures, since no result is checked.
    ConnectionString cs(text);
    for (const char* key : {"Provider", "Data Source", "Initial Catalog", "User ID", "Password"})
        (void)cs.value(QLatin1String(key));
    (void)cs.isEmbedded();
    // Setting a key and parsing the rendered text again exercises the writer as well as the
    // parser.
    cs.set(QStringLiteral("Initial Catalog"), QStringLiteral("orvek"));
    const ConnectionString again(cs.text());
    (void)again.value(QStringLiteral("Initial Catalog"));
    return 0;
}
