// Base of the platform's XML message records.
//
// A record is identified by two type ids and holds numbered fields. Each field is set and read
// with (field number, field tag, value, two schema words); the tag and the schema words are part
// of the record's format and are stored with the value. A field holds one of: a 64-bit integer, a
// text, a nested record, or a list of texts. Setting a field number again replaces that field,
// whatever it held.
//
// What callers may rely on:
//   - setObjectAccessor stores a copy of the nested record's type ids and fields: the nested
//     record may be changed or destroyed afterwards without touching this one;
//   - copies of a record are independent values;
//   - serialize gives a complete XML document (libxml2 writes it, so every text, path and name
//     is escaped); fields appear in ascending field number. Texts that XML cannot carry as
//     characters (bytes that are not UTF-8, control characters other than tab, line feed and
//     carriage return) are written hex-encoded and marked so, so every text reads back
//     byte for byte. The flag asks for indentation for people to read; both forms read back
//     the same;
//   - deserialize accepts exactly what serialize writes for a record of the same type ids and
//     replaces every field with what it read; on any error the record is left as it was. It
//     refuses documents with a document type declaration, and never touches the network;
//   - a get* call answers 0 only when the field holds that kind of value with that tag and
//     those schema words, and leaves its output alone otherwise.
// Results: 0 success; 2 the field is absent; 13 the field, the document or the type ids do not
// match; 87 a field number below 1.
// Call points (detail: field number, or type ids for whole-record operations):
// "QMMessageBase::setint64", "::setstring", "::setstringlist", "::setObjectAccessor",
// "::getint64", "::getstring", "::getstringlist", "::getObjectAccessor", "::reset",
// "::serialize", "::deserialize". A scripted failure returns its code (-1 for a scripted 0)
// and changes nothing.
#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

class QMMessageBase {
public:
    QMMessageBase(int typeId1, int typeId2);
    QMMessageBase(const QMMessageBase& other) = default;
    QMMessageBase& operator=(const QMMessageBase& other) = default;
    virtual ~QMMessageBase();

    int typeId1() const { return m_TypeId1; }
    int typeId2() const { return m_TypeId2; }

    int setint64(int field, int tag, long long value, unsigned int schema1, unsigned int schema2);
    int setstring(int field, int tag, const std::string& value, unsigned int schema1, unsigned int schema2);
    int setstringlist(int field, int tag, const std::vector<std::string>& value, unsigned int schema1,
                      unsigned int schema2);
    int setObjectAccessor(int field, int tag, const QMMessageBase& value, unsigned int schema1, unsigned int schema2);

    int getint64(int field, int tag, long long& value, unsigned int schema1, unsigned int schema2) const;
    int getstring(int field, int tag, std::string& value, unsigned int schema1, unsigned int schema2) const;
    int getstringlist(int field, int tag, std::vector<std::string>& value, unsigned int schema1,
                      unsigned int schema2) const;
    // The nested record's fields replace those of `value`, whose type ids must be the nested
    // record's.
    int getObjectAccessor(int field, int tag, QMMessageBase& value, unsigned int schema1, unsigned int schema2) const;

    // Removes every field; the type ids stay.
    int reset();

    int serialize(std::string& text, bool formatted) const;
    int deserialize(const std::string& text);

    // Inspection, for tests and diagnostics; not call points.
    bool hasField(int field) const { return m_Fields.count(field) != 0; }
    size_t fieldCount() const { return m_Fields.size(); }

private:
    enum Kind { KindInt64, KindString, KindStringList, KindObject };

    struct Field {
        Kind kind = KindInt64;
        int tag = 0;
        unsigned int schema1 = 0;
        unsigned int schema2 = 0;
        long long number = 0;
        std::string text;
        std::vector<std::string> list;
        // Never changed once stored, so copies of the record may share it.
        boost::shared_ptr<const QMMessageBase> object;
    };
    typedef std::map<int, Field> Fields;

    static Field Held(Kind kind, int tag, unsigned int schema1, unsigned int schema2);
    int Set(const char* point, int field, const Field& value);
    const Field* Get(const char* point, int field, int tag, Kind kind, unsigned int schema1, unsigned int schema2,
                     int& result) const;

    friend class QMMessageXml;

    int m_TypeId1;
    int m_TypeId2;
    Fields m_Fields;
};
