/*
 * Makes and checks password hashes and draws random tokens and passwords from the system
 * generator. A hash carries its own iteration count and salt, and verification derives the key
 * again from those, so changing the count for new hashes leaves stored ones usable. No state is
 * kept.
 */
#include "secrets.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace ov::ls {

namespace {

constexpr int kIterations = 4096;
const std::string kPrefix = "pbkdf2-sha256$";

QByteArray randomBytes(int n) {
    QByteArray out(n, '\0');
    auto* gen = QRandomGenerator::system();
    for (int i = 0; i < n; ++i) out[i] = static_cast<char>(gen->bounded(256));
    return out;
}

QByteArray derive(const std::string& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, QByteArray::fromStdString(password), salt, iterations, 32);
}

}  // namespace

std::string hashPassword(const std::string& password) {
    const QByteArray salt = randomBytes(16);
    const QByteArray key = derive(password, salt, kIterations);
    return kPrefix + std::to_string(kIterations) + "$" + salt.toBase64().toStdString() + "$" +
           key.toBase64().toStdString();
}

bool looksHashed(const std::string& stored) {
    return stored.rfind(kPrefix, 0) == 0;
}

bool verifyPassword(const std::string& password, const std::string& stored) {
    if (!looksHashed(stored)) return false;
    // Base64 has no dollar sign, so a well-formed hash splits into exactly four parts: prefix,
    // count, salt and key.
    const QList<QByteArray> parts = QByteArray::fromStdString(stored).split('$');
    if (parts.size() != 4) return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The upper bound keeps a damaged count from holding up the caller for a very long derivation.
    if (!ok || iterations < 1 || iterations > 1000000) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2]);
    const QByteArray want = QByteArray::fromBase64(parts[3]);
    const QByteArray got = derive(password, salt, iterations);
    if (got.size() != want.size() || want.isEmpty()) return false;
    // Differences are collected over the whole key, so the time taken does not show where the
    // first one is.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < got.size(); ++i) diff |= static_cast<unsigned char>(got[i] ^ want[i]);
    return diff == 0;
}

std::string randomToken() {
    return randomBytes(16).toHex().toStdString();
}

std::string randomPassword(int length) {
    // Leaves out l, o, I, O, 0 and 1, which are easily misread.
    static const char kChars[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    auto* gen = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        out.push_back(kChars[gen->bounded(static_cast<int>(sizeof(kChars) - 1))]);
    return out;
}

}  // namespace ov::ls
