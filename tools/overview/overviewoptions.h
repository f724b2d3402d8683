#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

// The command line of orvek-overview.
struct OverviewOptions
{
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8080;
    QString certFile;
    QString keyFile;
    int pollMs = 1000;
    bool setPassword = false;

    // Reads the arguments (the program name first); the reason on error.
    static OverviewOptions parse(const QStringList& arguments, QString* error);
    static QString usage();
};
