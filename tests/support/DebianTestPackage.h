#pragma once

#include <QByteArray>
#include <QString>

namespace VorlaTest {

// A real Debian package as a test needs one, built by dpkg-deb from a tiny tree: the control
// fields that say what it is, and a payload file of random bytes stored uncompressed, so the
// package is a little larger than the payload.
struct DebianTestPackage {
    QString package = QStringLiteral("vorla-ai");
    QString version = QStringLiteral("2.0.0-20");
    QString architecture = QStringLiteral("amd64");
    qsizetype payload = 4096;
    quint32 seed = 7;

    // The package file's bytes; empty when dpkg-deb could not build it (the reason is logged).
    QByteArray build() const;
};

} // namespace VorlaTest
