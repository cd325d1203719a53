#pragma once

#include <QFile>
#include <QString>
#include <QtTest>
#include <cstdint>

namespace ov::test {

// One number from many: a check build is held to the normal build by it.
struct Digest {
    std::uint64_t h = 1469598103934665603ULL;

    void mix(std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ULL;
    }

    // Logs the digest; writes it to the file the variable `out` names, compares it with the one
    // in the file `in` names, where they are set.
    void check(const char* out, const char* in) const {
        const QString text = QString::number(h, 16);
        qInfo("digest %s", qPrintable(text));
        if (const QByteArray path = qgetenv(out); !path.isEmpty()) {
            QFile f(QString::fromLocal8Bit(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text.toLatin1());
        }
        if (const QByteArray path = qgetenv(in); !path.isEmpty()) {
            QFile f(QString::fromLocal8Bit(path));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromLatin1(f.readAll()), text);
        }
    }
};

}  // namespace ov::test
