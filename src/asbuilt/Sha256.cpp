/*
 * Runs bytes piece by piece through one OpenSSL digest context, which the constructor sets up, Add
 * feeds and Hex finishes and turns into text.
 */
#include "Sha256.h"

#include <openssl/evp.h>

#include <new>

struct TSha256::TState
{
    EVP_MD_CTX *context = nullptr;
};

TSha256::TSha256() : m_state(std::make_unique<TState>())
{
    m_state->context = EVP_MD_CTX_new();
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

TSha256::~TSha256()
{
    EVP_MD_CTX_free(m_state->context);
}

void TSha256::Add(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        EVP_DigestUpdate(m_state->context, bytes.data(), static_cast<size_t>(bytes.size()));
}

QByteArray TSha256::Hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Finalising ends the context's digest, so Hex is called once, after the last Add.
    EVP_DigestFinal_ex(m_state->context, digest, &size);
    return QByteArray(reinterpret_cast<const char *>(digest), int(size)).toHex();
}

QByteArray Sha256Hex(QByteArrayView bytes)
{
    TSha256 hash;
    hash.Add(bytes);
    return hash.Hex();
}
