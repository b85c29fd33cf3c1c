#pragma once

#include "json/JsonReader.h"

#include <QByteArray>
#include <QTest>

namespace VorlaTest {

// What a failed decode says in test output: kind, member path and detail; empty on success.
template <typename T>
QByteArray decodeFailure(const VorlaCore::Decoded<T>& decoded)
{
    if (decoded)
        return {};
    return decoded.error().description().toUtf8();
}

} // namespace VorlaTest

// Fails the test, naming the member path, when `decoded` holds a decode error.
#define VORLA_VERIFY_DECODED(decoded)                                                              \
    QVERIFY2((decoded).has_value(), VorlaTest::decodeFailure(decoded).constData())
