/*
 * Holds a record's fields in memory by field number and converts whole records to and from XML
 * with libxml2. The typed set and get methods all go through Set and Get. These enter a call point
 * and refuse field numbers below 1, and reads also require the stored kind, tag and both schema
 * words to match exactly. serialize writes a QMMessage root carrying both type ids, with one child
 * element per field and a nested QMMessage element for each object field. deserialize reads into a
 * scratch record and adopts its fields only when the whole document reads and its type ids equal
 * this record's.
 */
#include "platform/messages/QMMessageBase.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <mutex>

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXString.h"

namespace {

// These are the result codes of this file. kAbsent means no field is held under that number.
// kMismatch means a wrong kind, tag, schema word or type id, or an unreadable document.
// kInvalidParameter means a field number below 1 or oversize input.
const int kAbsent = 2;
const int kMismatch = 13;
const int kInvalidParameter = 87;

const char* const kRecordElement = "QMMessage";
const char* const kInt64Element = "Int64";
const char* const kStringElement = "String";
const char* const kStringListElement = "StringList";
const char* const kObjectElement = "Object";
const char* const kItemElement = "Item";
const char* const kHexEncoding = "hex";

void InitXml()
{
    static std::once_flag once;
    // xmlInitParser runs once per process, before the first serialize or deserialize; call_once
    // makes concurrent first callers wait for it.
    std::call_once(once, [] { xmlInitParser(); });
}

// True when every character of the text is one that an XML 1.0 document can carry: strict
// UTF-8 (no overlong forms, no surrogates) of the characters tab, line feed, carriage return,
// 0x20-0xD7FF, 0xE000-0xFFFD and 0x10000-0x10FFFF.
bool IsXmlText(const std::string& text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        unsigned int c = *p;
        size_t length;
        unsigned int min;
        if (c < 0x80) {
            length = 1;
            min = 0;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            c &= 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            c &= 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            c &= 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused rather than read past the end.
        if (static_cast<size_t>(end - p) < length) {
            return false;
        }
        for (size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (c < min) {
            return false;
        }
        // Surrogates 0xD800-0xDFFF, 0xFFFE, 0xFFFF, the other control characters and values above
        // 0x10FFFF fall outside these ranges and refuse the whole text.
        bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                       (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed) {
            return false;
        }
        p += length;
    }
    return true;
}

// Each byte becomes two lowercase digits, high nibble first; for example byte 0x0A gives "0a".
std::string HexEncode(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

bool HexDecode(const std::string& hex, std::string& out)
{
    // Odd lengths are refused, and only lowercase digits are accepted, matching HexEncode, so "0A"
    // fails; out is replaced only after the whole input decodes.
    if (hex.size() % 2 != 0) {
        return false;
    }
    std::string decoded;
    decoded.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            char c = hex[j];
            int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
            if (digit < 0) {
                return false;
            }
            value = value * 16 + digit;
        }
        decoded += static_cast<char>(value);
    }
    out.swap(decoded);
    return true;
}

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

bool Named(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, X(name)) == 0;
}

// The attribute's value, or false when absent.
bool Attribute(const xmlNode* node, const char* name, std::string& value)
{
    // xmlGetProp returns a copy that the caller must free, so it is freed once copied into value.
    xmlChar* raw = xmlGetProp(node, X(name));
    if (raw == nullptr) {
        return false;
    }
    value = reinterpret_cast<const char*>(raw);
    xmlFree(raw);
    return true;
}

bool ParseNumber(const std::string& text, long long min, long long max, long long& out)
{
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    // errno is cleared first because strtoll only sets it on error. Base 0 reads decimal, 0x
    // hexadecimal and leading-0 octal, so the 0x forms written for type ids and schema words parse
    // back. Trailing text, overflow and values outside [min, max] are refused.
    long long value = strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || value < min || value > max) {
        return false;
    }
    out = value;
    return true;
}

bool NumberAttribute(const xmlNode* node, const char* name, long long min, long long max, long long& out)
{
    std::string text;
    return Attribute(node, name, text) && ParseNumber(text, min, max, out);
}

std::string Content(const xmlNode* node)
{
    // xmlNodeGetContent joins all descendant text; a null result is read as empty.
    xmlChar* raw = xmlNodeGetContent(node);
    std::string text = raw ? reinterpret_cast<const char*>(raw) : "";
    xmlFree(raw);
    return text;
}

// Whitespace between elements comes from the indented form and means nothing.
bool IsIgnorable(const xmlNode* node)
{
    if (node->type == XML_COMMENT_NODE) {
        return true;
    }
    if (node->type != XML_TEXT_NODE) {
        return false;
    }
    // Only whitespace-only text counts as blank. Any other text between elements is not ignorable
    // and makes Read fail.
    return xmlIsBlankNode(const_cast<xmlNode*>(node)) != 0;
}

void SetText(xmlNode* element, const std::string& text)
{
    // Text that XML cannot carry is written as hex under encoding="hex", so NUL bytes and invalid
    // UTF-8 still get through.
    if (IsXmlText(text)) {
        xmlNodeAddContentLen(element, X(text.c_str()), static_cast<int>(text.size()));
    } else {
        xmlNewProp(element, X("encoding"), X(kHexEncoding));
        std::string hex = HexEncode(text);
        xmlNodeAddContentLen(element, X(hex.c_str()), static_cast<int>(hex.size()));
    }
}

bool GetText(const xmlNode* element, std::string& text)
{
    std::string encoding;
    std::string content = Content(element);
    // No encoding attribute means the content is the text itself. Any encoding other than hex, or
    // bad hex, makes the element unreadable.
    if (!Attribute(element, "encoding", encoding)) {
        text.swap(content);
        return true;
    }
    return encoding == kHexEncoding && HexDecode(content, text);
}

}  // namespace

// Turns records into libxml2 trees and back; the only code that sees the XML form.
class QMMessageXml {
public:
    // Writes the type ids and each field's identity as attributes and its value as content. Ids
    // and schema words go out as 0x hexadecimal, so a type id of -1 appears as 0xffffffff.
    static void Write(const QMMessageBase& record, xmlNode* element)
    {
        xmlNewProp(element, X("type1"), X(FXString::Format("0x%x", record.m_TypeId1).c_str()));
        xmlNewProp(element, X("type2"), X(FXString::Format("0x%x", record.m_TypeId2).c_str()));
        for (const auto& entry : record.m_Fields) {
            const QMMessageBase::Field& field = entry.second;
            // Any kind that is not Int64, String or Object is written as a StringList.
            const char* name = field.kind == QMMessageBase::KindInt64    ? kInt64Element
                               : field.kind == QMMessageBase::KindString ? kStringElement
                               : field.kind == QMMessageBase::KindObject ? kObjectElement
                                                                         : kStringListElement;
            xmlNode* child = xmlNewChild(element, nullptr, X(name), nullptr);
            xmlNewProp(child, X("field"), X(FXString::Format("%d", entry.first).c_str()));
            xmlNewProp(child, X("tag"), X(FXString::Format("%d", field.tag).c_str()));
            xmlNewProp(child, X("schema1"), X(FXString::Format("0x%x", field.schema1).c_str()));
            xmlNewProp(child, X("schema2"), X(FXString::Format("0x%x", field.schema2).c_str()));
            switch (field.kind) {
            case QMMessageBase::KindInt64:
                SetText(child, FXString::Format("%lld", field.number));
                break;
            case QMMessageBase::KindString:
                SetText(child, field.text);
                break;
            case QMMessageBase::KindStringList:
                for (const std::string& item : field.list) {
                    SetText(xmlNewChild(child, nullptr, X(kItemElement), nullptr), item);
                }
                break;
            case QMMessageBase::KindObject:
                // An object field recurses into a nested QMMessage element inside its Object
                // element, the shape ReadValue expects.
                Write(*field.object, xmlNewChild(child, nullptr, X(kRecordElement), nullptr));
                break;
            }
        }
    }

    // Reads one record element into `record` (type ids and fields); false on anything that
    // serialize would not have written.
    static bool Read(const xmlNode* element, QMMessageBase& record)
    {
        long long type1 = 0, type2 = 0;
        // The type-id range reaches UINT32_MAX so that the 0x forms of negative ids parse back,
        // and the cast to int turns 0xffffffff into -1 again.
        if (!Named(element, kRecordElement) || !NumberAttribute(element, "type1", INT32_MIN, UINT32_MAX, type1) ||
            !NumberAttribute(element, "type2", INT32_MIN, UINT32_MAX, type2)) {
            return false;
        }
        QMMessageBase::Fields fields;
        for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
            if (IsIgnorable(child)) {
                continue;
            }
            long long number = 0, tag = 0, schema1 = 0, schema2 = 0;
            // A field number must be at least 1, as Set requires, and may appear only once; a
            // repeated number fails the whole record.
            if (child->type != XML_ELEMENT_NODE || !NumberAttribute(child, "field", 1, INT32_MAX, number) ||
                !NumberAttribute(child, "tag", INT32_MIN, INT32_MAX, tag) ||
                !NumberAttribute(child, "schema1", 0, UINT32_MAX, schema1) ||
                !NumberAttribute(child, "schema2", 0, UINT32_MAX, schema2) || fields.count(static_cast<int>(number))) {
                return false;
            }
            QMMessageBase::Field field;
            field.tag = static_cast<int>(tag);
            field.schema1 = static_cast<unsigned int>(schema1);
            field.schema2 = static_cast<unsigned int>(schema2);
            if (!ReadValue(child, field)) {
                return false;
            }
            fields[static_cast<int>(number)] = field;
        }
        // The record is changed only after every child has been read, so a failed Read leaves it
        // as it was.
        record.m_TypeId1 = static_cast<int>(type1);
        record.m_TypeId2 = static_cast<int>(type2);
        record.m_Fields.swap(fields);
        return true;
    }

private:
    // The element name picks the kind; an unknown element name returns false.
    static bool ReadValue(const xmlNode* element, QMMessageBase::Field& field)
    {
        if (Named(element, kInt64Element)) {
            std::string text;
            field.kind = QMMessageBase::KindInt64;
            // Int64 content also goes through GetText, so a hex-encoded number is decoded before
            // it is parsed.
            return GetText(element, text) && ParseNumber(text, INT64_MIN, INT64_MAX, field.number);
        }
        if (Named(element, kStringElement)) {
            field.kind = QMMessageBase::KindString;
            return GetText(element, field.text);
        }
        if (Named(element, kStringListElement)) {
            field.kind = QMMessageBase::KindStringList;
            for (const xmlNode* item = element->children; item != nullptr; item = item->next) {
                if (IsIgnorable(item)) {
                    continue;
                }
                std::string text;
                // Only Item elements may sit inside a StringList; an empty StringList reads as an
                // empty list.
                if (!Named(item, kItemElement) || !GetText(item, text)) {
                    return false;
                }
                field.list.push_back(text);
            }
            return true;
        }
        if (Named(element, kObjectElement)) {
            field.kind = QMMessageBase::KindObject;
            const xmlNode* nested = nullptr;
            for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
                if (IsIgnorable(child)) {
                    continue;
                }
                // An Object must hold exactly one element besides blanks and comments; having none
                // or two fails.
                if (nested != nullptr) {
                    return false;
                }
                nested = child;
            }
            // The nested record starts with type ids 0 and 0 and takes whatever ids its element
            // carries; getObjectAccessor later compares them with the caller's record.
            boost::shared_ptr<QMMessageBase> object(new QMMessageBase(0, 0));
            if (nested == nullptr || !Read(nested, *object)) {
                return false;
            }
            field.object = object;
            return true;
        }
        return false;
    }
};

QMMessageBase::QMMessageBase(int typeId1, int typeId2) : m_TypeId1(typeId1), m_TypeId2(typeId2) {}

QMMessageBase::~QMMessageBase() {}

// Builds a field with its identity (kind, tag, schema words) filled in; the caller sets the value
// member.
QMMessageBase::Field QMMessageBase::Held(Kind kind, int tag, unsigned int schema1, unsigned int schema2)
{
    Field held;
    held.kind = kind;
    held.tag = tag;
    held.schema1 = schema1;
    held.schema2 = schema2;
    return held;
}

int QMMessageBase::Set(const char* point, int field, const Field& value)
{
    // The call point is entered before the field check, so an injected failure is reported even
    // for a field number below 1.
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, FXString::Format("field=%d", field))) {
        return failure->ResultCode(-1);
    }
    if (field < 1) {
        return kInvalidParameter;
    }
    // Setting a field replaces whatever was held under that number, including a value of another
    // kind.
    m_Fields[field] = value;
    return 0;
}

const QMMessageBase::Field* QMMessageBase::Get(const char* point, int field, int tag, Kind kind,
                                               unsigned int schema1, unsigned int schema2, int& result) const
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(point, FXString::Format("field=%d", field))) {
        result = failure->ResultCode(-1);
        return nullptr;
    }
    if (field < 1) {
        result = kInvalidParameter;
        return nullptr;
    }
    auto found = m_Fields.find(field);
    if (found == m_Fields.end()) {
        result = kAbsent;
        return nullptr;
    }
    const Field& held = found->second;
    // A field is returned only when all four identity parts match. For example, a field set by
    // setstring and read with getint64 gives kMismatch and leaves value untouched.
    if (held.kind != kind || held.tag != tag || held.schema1 != schema1 || held.schema2 != schema2) {
        result = kMismatch;
        return nullptr;
    }
    result = 0;
    return &held;
}

int QMMessageBase::setint64(int field, int tag, long long value, unsigned int schema1, unsigned int schema2)
{
    Field held = Held(KindInt64, tag, schema1, schema2);
    held.number = value;
    return Set("QMMessageBase::setint64", field, held);
}

int QMMessageBase::setstring(int field, int tag, const std::string& value, unsigned int schema1, unsigned int schema2)
{
    Field held = Held(KindString, tag, schema1, schema2);
    held.text = value;
    return Set("QMMessageBase::setstring", field, held);
}

int QMMessageBase::setstringlist(int field, int tag, const std::vector<std::string>& value, unsigned int schema1,
                                 unsigned int schema2)
{
    Field held = Held(KindStringList, tag, schema1, schema2);
    held.list = value;
    return Set("QMMessageBase::setstringlist", field, held);
}

int QMMessageBase::setObjectAccessor(int field, int tag, const QMMessageBase& value, unsigned int schema1,
                                     unsigned int schema2)
{
    Field held = Held(KindObject, tag, schema1, schema2);
    // Only the base part is kept: records add no state of their own, and the caller's object may
    // be gone by the time this record is written.
    held.object.reset(new QMMessageBase(value));
    return Set("QMMessageBase::setObjectAccessor", field, held);
}

int QMMessageBase::getint64(int field, int tag, long long& value, unsigned int schema1, unsigned int schema2) const
{
    int result = 0;
    if (const Field* held = Get("QMMessageBase::getint64", field, tag, KindInt64, schema1, schema2, result)) {
        value = held->number;
    }
    return result;
}

int QMMessageBase::getstring(int field, int tag, std::string& value, unsigned int schema1, unsigned int schema2) const
{
    int result = 0;
    if (const Field* held = Get("QMMessageBase::getstring", field, tag, KindString, schema1, schema2, result)) {
        value = held->text;
    }
    return result;
}

int QMMessageBase::getstringlist(int field, int tag, std::vector<std::string>& value, unsigned int schema1,
                                 unsigned int schema2) const
{
    int result = 0;
    if (const Field* held = Get("QMMessageBase::getstringlist", field, tag, KindStringList, schema1, schema2, result)) {
        value = held->list;
    }
    return result;
}

int QMMessageBase::getObjectAccessor(int field, int tag, QMMessageBase& value, unsigned int schema1,
                                     unsigned int schema2) const
{
    int result = 0;
    const Field* held = Get("QMMessageBase::getObjectAccessor", field, tag, KindObject, schema1, schema2, result);
    if (held == nullptr) {
        return result;
    }
    // Beyond Get's checks, the nested record's type ids must equal the caller's record's. Only the
    // fields are copied, so value keeps its own type ids.
    if (held->object->m_TypeId1 != value.m_TypeId1 || held->object->m_TypeId2 != value.m_TypeId2) {
        return kMismatch;
    }
    value.m_Fields = held->object->m_Fields;
    return 0;
}

// Clears the fields but keeps the type ids.
int QMMessageBase::reset()
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
            "QMMessageBase::reset", FXString::Format("type=0x%x/0x%x", m_TypeId1, m_TypeId2))) {
        return failure->ResultCode(-1);
    }
    m_Fields.clear();
    return 0;
}

int QMMessageBase::serialize(std::string& text, bool formatted) const
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
            "QMMessageBase::serialize", FXString::Format("type=0x%x/0x%x", m_TypeId1, m_TypeId2))) {
        return failure->ResultCode(-1);
    }
    InitXml();
    // A fresh document is built on each call. Failure to allocate it, or to dump it to memory,
    // returns ENOMEM, and text is assigned only on success.
    xmlDoc* doc = xmlNewDoc(X("1.0"));
    if (doc == nullptr) {
        return ENOMEM;
    }
    xmlNode* root = xmlNewDocNode(doc, nullptr, X(kRecordElement), nullptr);
    xmlDocSetRootElement(doc, root);
    QMMessageXml::Write(*this, root);
    xmlChar* buffer = nullptr;
    int size = 0;
    // formatted asks libxml2 to indent. Read skips the added whitespace through IsIgnorable, so
    // both forms read back alike.
    xmlDocDumpFormatMemoryEnc(doc, &buffer, &size, "UTF-8", formatted ? 1 : 0);
    // The document can be freed before the buffer is checked because the dump's buffer is a
    // separate allocation owned by the caller.
    xmlFreeDoc(doc);
    if (buffer == nullptr || size < 0) {
        xmlFree(buffer);
        return ENOMEM;
    }
    text.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
    xmlFree(buffer);
    return 0;
}

int QMMessageBase::deserialize(const std::string& text)
{
    if (boost::optional<CallFailure> failure = CallPoints::Instance().Enter(
            "QMMessageBase::deserialize", FXString::Format("type=0x%x/0x%x", m_TypeId1, m_TypeId2))) {
        return failure->ResultCode(-1);
    }
    // xmlReadMemory takes an int size, so a larger text is refused with kInvalidParameter rather
    // than cut short by the cast.
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        return kInvalidParameter;
    }
    InitXml();
    // XML_PARSE_NONET stops network fetches, and the error flags keep libxml2 from printing parse
    // errors; the outcome is logged here instead.
    xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "message.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) {
        ZTLOG(LOG_VERBOSE, "Message of type [0x%x/0x%x] is not well-formed XML", m_TypeId1, m_TypeId2);
        return kMismatch;
    }
    // A document type declaration could define entities; records never carry one.
    bool hasDtd = doc->intSubset != nullptr || doc->extSubset != nullptr;
    const xmlNode* root = xmlDocGetRootElement(doc);
    QMMessageBase read(0, 0);
    // The document is read into a scratch record, so any failure, including a document with a DTD,
    // leaves this record's fields untouched.
    bool ok = !hasDtd && root != nullptr && QMMessageXml::Read(root, read);
    xmlFreeDoc(doc);
    if (!ok) {
        ZTLOG(LOG_VERBOSE, "Message of type [0x%x/0x%x] is not a message record", m_TypeId1, m_TypeId2);
        return kMismatch;
    }
    // Type ids are compared only after the whole record reads, so a well-formed record of another
    // type gives kMismatch and is logged with both pairs of ids.
    if (read.m_TypeId1 != m_TypeId1 || read.m_TypeId2 != m_TypeId2) {
        ZTLOG(LOG_VERBOSE, "Message of type [0x%x/0x%x] read where [0x%x/0x%x] was expected", read.m_TypeId1,
              read.m_TypeId2, m_TypeId1, m_TypeId2);
        return kMismatch;
    }
    // Swapping moves the read fields in without copying; the old fields go away with the scratch
    // record.
    m_Fields.swap(read.m_Fields);
    return 0;
}
