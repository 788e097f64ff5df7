#pragma once
// SHA-256 by OpenSSL's libcrypto, which uses the processor's SHA
// instructions where it has them: a package hashes every byte it holds
// (2.6 GB with a large job's photos), and QCryptographicHash of Qt 6.4
// hashes about eight times slower.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class TSha256
{
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256 &) = delete;
    TSha256 &operator=(const TSha256 &) = delete;

    void Add(QByteArrayView bytes);
    // The hash of all added, as 64 lower-case hex digits.
    QByteArray Hex();

private:
    struct TState;
    std::unique_ptr<TState> m_state;
};

// The hash of `bytes`, in hex.
QByteArray Sha256Hex(QByteArrayView bytes);
