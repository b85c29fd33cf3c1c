#include "text/StrictText.h"
#include "json/JsonReader.h"

#include "Fixtures.h"

#include <QTest>

using namespace VorlaCore;
using Kind = DecodeError::Kind;

namespace {

struct Sample {
    QString name;
    std::optional<QString> nickname;
    qint64 count = 0;
    QList<QUuid> ids;
    bool operator==(const Sample&) const = default;

    static Decoded<Sample> fromJson(const QJsonObject& object)
    {
        JsonReader r(object);
        Sample s;
        s.name = r.required<QString>(u"name");
        s.nickname = r.optional<QString>(u"nickname");
        s.count = r.required<qint64>(u"count");
        s.ids = r.listOrEmpty<QUuid>(u"ids");
        return r.finish(std::move(s));
    }
};

struct Holder {
    QList<Sample> samples;
    static Decoded<Holder> fromJson(const QJsonObject& object)
    {
        JsonReader r(object);
        Holder h{r.required<QList<Sample>>(u"samples")};
        return r.finish(std::move(h));
    }
};

} // namespace

Q_DECLARE_METATYPE(DecodeError::Kind)

class TestStrictJson : public QObject {
    Q_OBJECT
private slots:
    void uuid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("lower") << "0f8fad5b-d9cb-469f-a165-70867728950e" << true;
        QTest::newRow("upper") << "0F8FAD5B-D9CB-469F-A165-70867728950E" << true;
        QTest::newRow("braces") << "{0f8fad5b-d9cb-469f-a165-70867728950e}" << false;
        QTest::newRow("trailing junk") << "0f8fad5b-d9cb-469f-a165-70867728950ex" << false;
        QTest::newRow("leading blank") << " 0f8fad5b-d9cb-469f-a165-70867728950e" << false;
        QTest::newRow("no hyphens") << "0f8fad5bd9cb469fa16570867728950e" << false;
        QTest::newRow("hyphen moved") << "0f8fad5bd-9cb-469f-a165-70867728950e" << false;
        QTest::newRow("not hex") << "0f8fad5b-d9cb-469f-a165-70867728950g" << false;
        QTest::newRow("empty") << "" << false;
    }
    void uuid()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto parsed = parseUuid(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(uuidText(*parsed), text.toLower());
    }

    void integerText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("value");
        QTest::newRow("zero") << "0" << std::optional<qint64>(0);
        QTest::newRow("negative") << "-42" << std::optional<qint64>(-42);
        QTest::newRow("plus") << "+7" << std::optional<qint64>(7);
        QTest::newRow("max") << "9223372036854775807"
                             << std::optional<qint64>(std::numeric_limits<qint64>::max());
        QTest::newRow("min") << "-9223372036854775808"
                             << std::optional<qint64>(std::numeric_limits<qint64>::min());
        QTest::newRow("overflow") << "9223372036854775808" << std::optional<qint64>();
        QTest::newRow("underflow") << "-9223372036854775809" << std::optional<qint64>();
        QTest::newRow("blank before") << " 1" << std::optional<qint64>();
        QTest::newRow("blank after") << "1 " << std::optional<qint64>();
        QTest::newRow("sign alone") << "-" << std::optional<qint64>();
        QTest::newRow("empty") << "" << std::optional<qint64>();
        QTest::newRow("hex") << "0x10" << std::optional<qint64>();
        QTest::newRow("fraction") << "1.0" << std::optional<qint64>();
        QTest::newRow("arabic digit") << QString::fromUtf8("\u0661") << std::optional<qint64>();
    }
    void integerText()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, value);
        QCOMPARE(parseInteger(text), value);
    }

    void decodesAndTellsFailuresApart_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<DecodeError::Kind>("kind");
        QTest::addColumn<QString>("path");
        QTest::newRow("complete") << QByteArray(R"({"name":"a","nickname":"b","count":3,"ids":[]})")
                                  << true << Kind::KeyNotFound << "";
        QTest::newRow("optional null") << QByteArray(R"({"name":"a","nickname":null,"count":3})")
                                       << true << Kind::KeyNotFound << "";
        QTest::newRow("missing") << QByteArray(R"({"count":3})") << false << Kind::KeyNotFound
                                 << "name";
        QTest::newRow("null") << QByteArray(R"({"name":null,"count":3})") << false
                              << Kind::ValueNotFound << "name";
        QTest::newRow("number as text")
            << QByteArray(R"({"name":5,"count":3})") << false << Kind::TypeMismatch << "name";
        QTest::newRow("optional mistyped") << QByteArray(R"({"name":"a","nickname":1,"count":3})")
                                           << false << Kind::TypeMismatch << "nickname";
        QTest::newRow("text as integer")
            << QByteArray(R"({"name":"a","count":"3"})") << false << Kind::TypeMismatch << "count";
        QTest::newRow("fraction") << QByteArray(R"({"name":"a","count":3.5})") << false
                                  << Kind::DataCorrupted << "count";
        QTest::newRow("too large") << QByteArray(R"({"name":"a","count":1e300})") << false
                                   << Kind::DataCorrupted << "count";
        QTest::newRow("bad uuid") << QByteArray(R"({"name":"a","count":1,"ids":["x"]})") << false
                                  << Kind::DataCorrupted << "ids[0]";
        QTest::newRow("null element") << QByteArray(R"({"name":"a","count":1,"ids":[null]})")
                                      << false << Kind::ValueNotFound << "ids[0]";
        QTest::newRow("first failure wins")
            << QByteArray(R"({"name":1,"count":null})") << false << Kind::TypeMismatch << "name";
    }
    void decodesAndTellsFailuresApart()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(DecodeError::Kind, kind);
        QFETCH(QString, path);
        const auto decoded = Sample::fromJson(VorlaTest::jsonObject(json));
        QCOMPARE(decoded.has_value(), ok);
        if (!ok) {
            QCOMPARE(decoded.error().kind, kind);
            QCOMPARE(decoded.error().path, path);
        }
    }

    void integersStayExact()
    {
        const auto decoded =
            Sample::fromJson(VorlaTest::jsonObject(R"({"name":"a","count":9007199254740993})"));
        QVERIFY(decoded);
        QCOMPARE(decoded->count, Q_INT64_C(9007199254740993));
        const auto whole = Sample::fromJson(VorlaTest::jsonObject(R"({"name":"a","count":-0})"));
        QVERIFY(whole);
        QCOMPARE(whole->count, 0);
    }

    void nestedPathsNameTheFailingMember()
    {
        const auto decoded =
            decodeBody<Holder>(R"({"samples":[{"name":"a","count":1},{"name":"b"}]})");
        QVERIFY(!decoded);
        QCOMPARE(decoded.error().kind, Kind::KeyNotFound);
        QCOMPARE(decoded.error().path, QStringLiteral("samples[1].count"));
    }

    void bodies()
    {
        QVERIFY(decodeBody<QList<Sample>>("[]").has_value());
        QCOMPARE(decodeBody<QList<Sample>>(R"({"name":"a"})").error().kind, Kind::TypeMismatch);
        QCOMPARE(decodeBody<Sample>("[]").error().kind, Kind::TypeMismatch);
        QCOMPARE(decodeBody<Sample>("null").error().kind, Kind::ValueNotFound);
        QCOMPARE(decodeBody<Sample>("not json").error().kind, Kind::DataCorrupted);
        QCOMPARE(decodeBody<Sample>("").error().kind, Kind::DataCorrupted);
        QCOMPARE(decodeBody<Sample>(R"({"name":"a","count":1} {})").error().kind,
                 Kind::DataCorrupted);
        QCOMPARE(decodeBody<Sample>("1,2").error().kind, Kind::DataCorrupted);

        const auto absent = decodeBody<std::optional<Sample>>(" null ");
        QVERIFY(absent);
        QVERIFY(!absent->has_value());
        const auto present = decodeBody<std::optional<Sample>>(R"({"name":"a","count":1})");
        QVERIFY(present && present->has_value());
        QCOMPARE(decodeBody<std::optional<Sample>>("true").error().kind, Kind::TypeMismatch);
    }

    void lenientMembersNeverFail()
    {
        const QJsonObject object = VorlaTest::jsonObject(R"({"a":1,"b":"x","c":null})");
        JsonReader r(object);
        QCOMPARE(r.lenient<QString>(u"a"), std::nullopt);
        QCOMPARE(r.lenient<QString>(u"b"), std::optional<QString>(QStringLiteral("x")));
        QCOMPARE(r.lenient<QString>(u"c"), std::nullopt);
        QCOMPARE(r.lenient<QString>(u"missing"), std::nullopt);
        QVERIFY(r.ok());
    }
};

QTEST_GUILESS_MAIN(TestStrictJson)
#include "tst_strict_json.moc"
