/*
 * Builds the error that the enum decoder returns for a text outside its table.
 */
#include "json/RawEnum.h"

namespace VorlaCore {

namespace json {

DecodeError unknownRawValue(const QString& text)
{
    return DecodeError{
        DecodeError::Kind::DataCorrupted, {}, QStringLiteral("unknown value \"%1\"").arg(text)};
}

} // namespace json

} // namespace VorlaCore
