/*
 * Tests for QMMessageBase, a record whose fields are keyed by field number, tag and two schema
 * words, and which serializes to XML text, formatted or not, and reads back with deserialize. Most
 * tests follow one path: set fields, serialize, deserialize into a fresh record of the same type
 * pair, then compare what the getters return. The tests also cover nested records inside
 * SubclientConfiguration, texts that must come back byte for byte, and the full int64 range. They
 * check the numeric results for a mismatched field, a refused text or a scripted call failure, and
 * that each leaves the record as it was.
 */
#include <climits>

#include "platform/messages/PymFileExtentProps.h"
#include "platform/messages/PymSubclientConfiguration.h"
#include "platform/messages/PymSubclientPerformanceProps.h"
#include "platform/messages/QMMessageBase.h"
#include "tests/StandInTest.h"

namespace {

using Pym::FileExtentProps;
using Pym::SubclientConfiguration;
using Pym::SubclientPerformanceProps;

// A field of a test record: number 3, tag 7, schema words of its own.
const int kField = 3;
const int kTag = 7;
// 0xabcdef01 is above INT_MAX, so round trips through these words show that both schema words are
// written and read back as unsigned values.
const unsigned int kSchema1 = 0xabcdef01;
const unsigned int kSchema2 = 0x123;

// The helpers use the field, tag and schema constants that each props class declares. A change to
// those constants on one side only shows up here as a lookup mismatch rather than as a compile
// error.
class QMMessageBaseTest : public StandInTest {
protected:
    // Fills the configuration the way the properties file is built: the nested records are gone
    // before the configuration is written.
    static void Populate(SubclientConfiguration& configuration, long long enabled, const std::string& text,
                         long long streams, long long sameDisk)
    {
        {
            // Each block gives the nested record a scope that ends before the configuration is
            // serialized. The readback in the tests therefore shows that setObjectAccessor keeps
            // its own copy of the nested record. An ASSERT failing in this void helper returns
            // only from Populate, so the calling test goes on.
            FileExtentProps extent;
            ASSERT_EQ(0, extent.setint64(FileExtentProps::kEnabledField, FileExtentProps::kEnabledTag, enabled,
                                         FileExtentProps::kEnabledSchema1, FileExtentProps::kEnabledSchema2));
            ASSERT_EQ(0, extent.setstring(FileExtentProps::kTextField, FileExtentProps::kTextTag, text,
                                          FileExtentProps::kTextSchema1, FileExtentProps::kTextSchema2));
            // The props record is passed by value here. Later changes to `extent` in this block
            // cannot reach the configuration.
            ASSERT_EQ(0, configuration.setObjectAccessor(
                             SubclientConfiguration::kFileExtentField, SubclientConfiguration::kFileExtentTag, extent,
                             SubclientConfiguration::kFileExtentSchema1, SubclientConfiguration::kFileExtentSchema2));
        }
        {
            SubclientPerformanceProps performance;
            ASSERT_EQ(0, performance.setint64(SubclientPerformanceProps::kStreamCountField,
                                              SubclientPerformanceProps::kStreamCountTag, streams,
                                              SubclientPerformanceProps::kStreamCountSchema1,
                                              SubclientPerformanceProps::kStreamCountSchema2));
            ASSERT_EQ(0, performance.setint64(SubclientPerformanceProps::kSameDiskField,
                                              SubclientPerformanceProps::kSameDiskTag, sameDisk,
                                              SubclientPerformanceProps::kSameDiskSchema1,
                                              SubclientPerformanceProps::kSameDiskSchema2));
            ASSERT_EQ(0, configuration.setObjectAccessor(SubclientConfiguration::kPerformanceField,
                                                         SubclientConfiguration::kPerformanceTag, performance,
                                                         SubclientConfiguration::kPerformanceSchema1,
                                                         SubclientConfiguration::kPerformanceSchema2));
        }
    }

    // Uses EXPECT rather than ASSERT because a helper that returns a value cannot use ASSERT. The
    // "unset" start value means that a getstring which fails without writing cannot pass as a
    // match, even for the empty text.
    static std::string RoundTripString(const std::string& value, bool formatted)
    {
        // The reader is built with the same type pair as the writer, because deserialize refuses a
        // record whose type words differ.
        QMMessageBase record(0x30, 0x8f);
        EXPECT_EQ(0, record.setstring(kField, kTag, value, kSchema1, kSchema2));
        std::string text;
        EXPECT_EQ(0, record.serialize(text, formatted));
        QMMessageBase read(0x30, 0x8f);
        EXPECT_EQ(0, read.deserialize(text)) << text;
        std::string out = "unset";
        EXPECT_EQ(0, read.getstring(kField, kTag, out, kSchema1, kSchema2));
        return out;
    }
};

TEST_F(QMMessageBaseTest, SubclientConfigurationReadsBackWithItsNestedRecords)
{
    // Both serializer modes are checked, because formatting adds whitespace that the reader must
    // not take into any text.
    for (bool formatted : {false, true}) {
        SCOPED_TRACE(formatted);
        SubclientConfiguration written;
        Populate(written, 1, "extent <config> & \"more\"", 8, 1);
        std::string text;
        ASSERT_EQ(0, written.serialize(text, formatted));

        SubclientConfiguration read;
        ASSERT_EQ(0, read.deserialize(text)) << text;
        // Only the two nested records sit at the top level. Their own fields do not count toward
        // the configuration's fieldCount.
        EXPECT_EQ(2u, read.fieldCount());

        FileExtentProps extent;
        ASSERT_EQ(0, read.getObjectAccessor(SubclientConfiguration::kFileExtentField,
                                            SubclientConfiguration::kFileExtentTag, extent,
                                            SubclientConfiguration::kFileExtentSchema1,
                                            SubclientConfiguration::kFileExtentSchema2));
        long long enabled = -1;
        std::string extentText;
        EXPECT_EQ(0, extent.getint64(FileExtentProps::kEnabledField, FileExtentProps::kEnabledTag, enabled,
                                     FileExtentProps::kEnabledSchema1, FileExtentProps::kEnabledSchema2));
        EXPECT_EQ(0, extent.getstring(FileExtentProps::kTextField, FileExtentProps::kTextTag, extentText,
                                      FileExtentProps::kTextSchema1, FileExtentProps::kTextSchema2));
        EXPECT_EQ(1, enabled);
        EXPECT_EQ("extent <config> & \"more\"", extentText);

        SubclientPerformanceProps performance;
        ASSERT_EQ(0, read.getObjectAccessor(SubclientConfiguration::kPerformanceField,
                                            SubclientConfiguration::kPerformanceTag, performance,
                                            SubclientConfiguration::kPerformanceSchema1,
                                            SubclientConfiguration::kPerformanceSchema2));
        long long streams = -1, sameDisk = -1;
        EXPECT_EQ(0, performance.getint64(SubclientPerformanceProps::kStreamCountField,
                                          SubclientPerformanceProps::kStreamCountTag, streams,
                                          SubclientPerformanceProps::kStreamCountSchema1,
                                          SubclientPerformanceProps::kStreamCountSchema2));
        EXPECT_EQ(0, performance.getint64(SubclientPerformanceProps::kSameDiskField,
                                          SubclientPerformanceProps::kSameDiskTag, sameDisk,
                                          SubclientPerformanceProps::kSameDiskSchema1,
                                          SubclientPerformanceProps::kSameDiskSchema2));
        EXPECT_EQ(8, streams);
        EXPECT_EQ(1, sameDisk);

        // The nested record of one type cannot be read as the other.
        FileExtentProps wrongKind;
        // A nested record of the wrong class is refused with 13, the same result a kind, tag or
        // schema mismatch gives.
        EXPECT_EQ(13, read.getObjectAccessor(SubclientConfiguration::kPerformanceField,
                                             SubclientConfiguration::kPerformanceTag, wrongKind,
                                             SubclientConfiguration::kPerformanceSchema1,
                                             SubclientConfiguration::kPerformanceSchema2));
    }
}

TEST_F(QMMessageBaseTest, EmptyConfigurationIsACompleteRecordWithNoField)
{
    SubclientConfiguration empty;
    std::string text;
    ASSERT_EQ(0, empty.serialize(text, false));
    // An empty record still serializes to a full XML document, with its declaration at position 0
    // and no field element.
    EXPECT_EQ(0u, text.find("<?xml"));
    EXPECT_EQ(std::string::npos, text.find("field="));

    SubclientConfiguration read;
    // The reader is filled first. A count of 0 after deserialize shows that a successful read
    // replaces the old fields rather than merging with them.
    Populate(read, 0, "", 1, 0);
    ASSERT_EQ(0, read.deserialize(text));
    EXPECT_EQ(0u, read.fieldCount());
}

TEST_F(QMMessageBaseTest, EveryTextReadsBackByteForByte)
{
    // The list mixes XML markup, CDATA end markers, bare CR and LF, whitespace-only and empty
    // texts, an embedded NUL (built with an explicit length of 10 so the literal is not cut
    // short), and multibyte, malformed, truncated and non-character byte sequences. Each must
    // survive unchanged in both formats.
    const std::string texts[] = {
        "/data/plain path",
        "<tag attr=\"v\">&amp;'</tag>",
        "]]> and <![CDATA[x]]>",
        "line\nbreak",
        "carriage\rreturn",
        "\r\n",
        "\ttab",
        "  leading and trailing  ",
        "   ",
        "",
        "Gr\xc3\xbc\xc3\x9f" "e/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x93\x81",
        "latin1 \xff\xfe bytes",
        "control \x01 and \x1b chars",
        std::string("nul\0inside", 10),
        "surrogate \xed\xa0\x80",
        "overlong \xc0\xaf",
        "truncated \xe6\x97",
        "\xef\xbf\xbe not a character",
    };
    for (const std::string& value : texts) {
        SCOPED_TRACE(value);
        EXPECT_EQ(value, RoundTripString(value, false));
        EXPECT_EQ(value, RoundTripString(value, true));
    }

    // The same texts are then carried as one string list and read back in formatted mode, with
    // their order and count kept.
    QMMessageBase record(1, 2);
    std::vector<std::string> list(std::begin(texts), std::end(texts));
    ASSERT_EQ(0, record.setstringlist(kField, kTag, list, kSchema1, kSchema2));
    std::string text;
    ASSERT_EQ(0, record.serialize(text, true));
    QMMessageBase read(1, 2);
    ASSERT_EQ(0, read.deserialize(text));
    std::vector<std::string> out;
    ASSERT_EQ(0, read.getstringlist(kField, kTag, out, kSchema1, kSchema2));
    EXPECT_EQ(list, out);
}

TEST_F(QMMessageBaseTest, MarkupInATextIsEscapedNotInterpreted)
{
    QMMessageBase record(1, 2);
    // The value imitates a closing String tag followed by an Int64 element for field 9. A
    // serializer that did not escape it would produce a second field.
    ASSERT_EQ(0, record.setstring(kField, kTag, "</String><Int64 field=\"9\">1</Int64>", kSchema1, kSchema2));
    std::string text;
    ASSERT_EQ(0, record.serialize(text, false));
    EXPECT_EQ(std::string::npos, text.find("<Int64"));
    EXPECT_NE(std::string::npos, text.find("&lt;/String&gt;"));
    QMMessageBase read(1, 2);
    ASSERT_EQ(0, read.deserialize(text));
    // One field and no field 9 show that the markup stayed text on the way back in.
    EXPECT_EQ(1u, read.fieldCount());
    EXPECT_FALSE(read.hasField(9));
}

TEST_F(QMMessageBaseTest, IntegersKeepTheirFullRange)
{
    for (long long value : {0LL, 1LL, -1LL, LLONG_MAX, LLONG_MIN}) {
        // The type pair and the second schema word are set to their extremes too, so that header
        // attributes are checked at range edges along with the value.
        QMMessageBase record(-1, INT_MAX);
        ASSERT_EQ(0, record.setint64(kField, kTag, value, kSchema1, UINT_MAX));
        std::string text;
        ASSERT_EQ(0, record.serialize(text, false));
        QMMessageBase read(-1, INT_MAX);
        ASSERT_EQ(0, read.deserialize(text)) << text;
        // 42 differs from every value tried, so a getint64 that left `out` untouched would fail
        // the comparison.
        long long out = 42;
        EXPECT_EQ(0, read.getint64(kField, kTag, out, kSchema1, UINT_MAX));
        EXPECT_EQ(value, out);
    }
}

TEST_F(QMMessageBaseTest, GetAnswersOnlyForTheFieldsKindTagAndSchema)
{
    QMMessageBase record(1, 2);
    ASSERT_EQ(0, record.setint64(kField, kTag, 5, kSchema1, kSchema2));
    struct Case {
        const char* name;
        int field;
        int tag;
        unsigned int schema1;
        unsigned int schema2;
        int result;
    } cases[] = {
        {"the field as set", kField, kTag, kSchema1, kSchema2, 0},
        {"an absent field", kField + 1, kTag, kSchema1, kSchema2, 2},
        {"another tag", kField, kTag + 1, kSchema1, kSchema2, 13},
        {"another first schema word", kField, kTag, kSchema1 + 1, kSchema2, 13},
        {"another second schema word", kField, kTag, kSchema1, kSchema2 + 1, 13},
        {"field number 0", 0, kTag, kSchema1, kSchema2, 87},
    };
    // Only the exact field, tag and both schema words give 0. A missing field gives 2, any
    // mismatch gives 13, and field number 0 is refused with 87.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long long value = -9;
        EXPECT_EQ(c.result, record.getint64(c.field, c.tag, value, c.schema1, c.schema2));
        // Any failed get must leave the output at its start value of -9.
        EXPECT_EQ(c.result == 0 ? 5 : -9, value);
    }
    std::string text = "untouched";
    // Asking for the Int64 field as a String is a kind mismatch: 13, and the text stays as it was.
    EXPECT_EQ(13, record.getstring(kField, kTag, text, kSchema1, kSchema2));
    EXPECT_EQ("untouched", text);
    // Field number 0 is refused by setters with the same 87 that getters give.
    EXPECT_EQ(87, record.setint64(0, kTag, 1, kSchema1, kSchema2));

    // Setting the number again replaces the field, kind included.
    ASSERT_EQ(0, record.setstring(kField, kTag, "now a text", kSchema1, kSchema2));
    EXPECT_EQ(0, record.getstring(kField, kTag, text, kSchema1, kSchema2));
    EXPECT_EQ("now a text", text);
    // The replacement keeps one field, not two, and the field now has String as its kind.
    EXPECT_EQ(1u, record.fieldCount());
}

TEST_F(QMMessageBaseTest, CopiesAndNestedRecordsAreIndependentValues)
{
    FileExtentProps extent;
    ASSERT_EQ(0, extent.setint64(1, 1, 1, 0, 0));
    SubclientConfiguration configuration;
    ASSERT_EQ(0, configuration.setObjectAccessor(1, 1, extent, 0, 0));
    // Changing the source after setObjectAccessor must not reach the stored copy. The later
    // readback of 1, not 99, proves this.
    ASSERT_EQ(0, extent.setint64(1, 1, 99, 0, 0));

    SubclientConfiguration copy(configuration);
    // reset clears the fields but keeps the record's type word, so a reset record can still read
    // its own kind of text.
    ASSERT_EQ(0, configuration.reset());
    EXPECT_EQ(0u, configuration.fieldCount());
    EXPECT_EQ(SubclientConfiguration::kTypeId2, configuration.typeId2());

    FileExtentProps nested;
    ASSERT_EQ(0, copy.getObjectAccessor(1, 1, nested, 0, 0));
    long long value = 0;
    ASSERT_EQ(0, nested.getint64(1, 1, value, 0, 0));
    // The copy made before reset still holds the nested value, so copies share no field storage.
    EXPECT_EQ(1, value);
}

TEST_F(QMMessageBaseTest, DeserializeRefusesWhatSerializeWouldNotWriteAndKeepsTheRecord)
{
    // The only accepted text in this test. Each refused case below differs from a well-formed
    // record in a single respect.
    const std::string good = "<QMMessage type1=\"0x1\" type2=\"0x2\"><Int64 field=\"3\" tag=\"7\" "
                             "schema1=\"0x1\" schema2=\"0x2\">5</Int64></QMMessage>";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"not XML", "not xml at all"},
        {"truncated", good.substr(0, good.size() - 4)},
        {"another record type", "<QMMessage type1=\"0x1\" type2=\"0x3\"/>"},
        {"another root element", "<Message type1=\"0x1\" type2=\"0x2\"/>"},
        {"an unknown field element", "<QMMessage type1=\"1\" type2=\"2\"><Float field=\"1\" tag=\"1\" schema1=\"0\" "
                                     "schema2=\"0\">1.5</Float></QMMessage>"},
        {"a field twice", "<QMMessage type1=\"1\" type2=\"2\"><Int64 field=\"1\" tag=\"1\" schema1=\"0\" schema2=\"0\">1"
                          "</Int64><Int64 field=\"1\" tag=\"1\" schema1=\"0\" schema2=\"0\">2</Int64></QMMessage>"},
        {"a field without schema words", "<QMMessage type1=\"1\" type2=\"2\"><Int64 field=\"1\" tag=\"1\">1</Int64>"
                                         "</QMMessage>"},
        {"an integer that is not one", "<QMMessage type1=\"1\" type2=\"2\"><Int64 field=\"1\" tag=\"1\" "
                                       "schema1=\"0\" schema2=\"0\">12abc</Int64></QMMessage>"},
        {"an integer out of range", "<QMMessage type1=\"1\" type2=\"2\"><Int64 field=\"1\" tag=\"1\" "
                                    "schema1=\"0\" schema2=\"0\">9223372036854775808</Int64></QMMessage>"},
        {"bad hex text", "<QMMessage type1=\"1\" type2=\"2\"><String field=\"1\" tag=\"1\" schema1=\"0\" "
                         "schema2=\"0\" encoding=\"hex\">abc</String></QMMessage>"},
        {"stray text in the record", "<QMMessage type1=\"1\" type2=\"2\">stray</QMMessage>"},
        {"an entity declaration", "<?xml version=\"1.0\"?><!DOCTYPE QMMessage [<!ENTITY a \"aaaa\">]>"
                                  "<QMMessage type1=\"1\" type2=\"2\"><String field=\"1\" tag=\"1\" schema1=\"0\" "
                                  "schema2=\"0\">&a;</String></QMMessage>"},
        {"an external entity", "<?xml version=\"1.0\"?><!DOCTYPE QMMessage [<!ENTITY x SYSTEM "
                               "\"file:///etc/passwd\">]><QMMessage type1=\"1\" type2=\"2\"><String field=\"1\" "
                               "tag=\"1\" schema1=\"0\" schema2=\"0\">&x;</String></QMMessage>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMMessageBase record(1, 2);
        // Field 9 is set before each deserialize. Finding it afterwards, with a count of 1, shows
        // that a refused text leaves the record exactly as it was.
        ASSERT_EQ(0, record.setint64(9, 9, 9, 9, 9));
        EXPECT_EQ(13, record.deserialize(c.text));
        long long value = 0;
        EXPECT_EQ(0, record.getint64(9, 9, value, 9, 9));
        EXPECT_EQ(1u, record.fieldCount());
    }
    QMMessageBase record(1, 2);
    // The good text replaces field 9 with field 3, so acceptance and refusal are told apart on the
    // same kind of record.
    ASSERT_EQ(0, record.deserialize(good));
    EXPECT_TRUE(record.hasField(3));
}

TEST_F(QMMessageBaseTest, ScriptedFailuresChangeNothing)
{
    SubclientConfiguration configuration;
    // FailNth makes the first call at the named point return the scripted result. The failed set
    // must add no field.
    Calls().FailNth("QMMessageBase::setObjectAccessor", 1, CallFailure{12, "out of memory"});
    FileExtentProps extent;
    EXPECT_EQ(12, configuration.setObjectAccessor(1, 1, extent, 0, 0));
    EXPECT_EQ(0u, configuration.fieldCount());

    // Even a scripted result of 0 makes serialize report -1 and leave the output text alone, so a
    // failure is never reported as success.
    Calls().FailNth("QMMessageBase::serialize", 1, CallFailure{0, "scripted zero"});
    std::string text = "before";
    EXPECT_EQ(-1, configuration.serialize(text, false));
    EXPECT_EQ("before", text);
    // Only the first call was scripted, so this one runs normally and produces the text used
    // below.
    ASSERT_EQ(0, configuration.serialize(text, false));

    ASSERT_EQ(0, configuration.setint64(5, 5, 5, 5, 5));
    Calls().FailNth("QMMessageBase::deserialize", 1, CallFailure{7, "read error"});
    EXPECT_EQ(7, configuration.deserialize(text));
    EXPECT_TRUE(configuration.hasField(5));

    // Points lists the recorded QMMessageBase calls in order, failed ones included. fieldCount and
    // hasField, called above, do not appear, so they are not recorded points.
    EXPECT_EQ((std::vector<std::string>{"QMMessageBase::setObjectAccessor", "QMMessageBase::serialize",
                                        "QMMessageBase::serialize", "QMMessageBase::setint64",
                                        "QMMessageBase::deserialize"}),
              Calls().Points("QMMessageBase::"));
}

}  // namespace
